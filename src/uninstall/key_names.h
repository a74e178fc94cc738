// Registry keys by their full names, as INSTALL.LOG lists them
// ("HKEY_LOCAL_MACHINE\SOFTWARE\X"): taken apart and compared as the
// registry compares them. A file of its own, apart from the removal, so that
// the installer stub, which compares an earlier install's keys with its own,
// does not carry the removal code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quill {

struct KeyName {
  platform::RootKey root;
  std::vector<std::string_view> names;  // the path below the root, by key
};

// The names of a key path, split at its backslashes (key names may hold
// '/', so only '\' separates).
std::vector<std::string_view> KeyNames(std::string_view path);

// "HKEY_LOCAL_MACHINE\SOFTWARE\X" taken apart; false when it starts with no
// root key's name.
bool ParseKey(std::string_view full, KeyName& key);

std::string SubKeyPath(const KeyName& key);

// Two full names name the same key: the root by its name in any case, the
// path without regard to case.
bool SameKey(std::string_view a, std::string_view b);

}  // namespace quill
