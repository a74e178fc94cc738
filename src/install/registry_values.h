// The registry pass (InstallEngine::WriteRegistry) and the registry object
// it writes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quill {

// The argument that file-type associations (value kind 5) hand to the
// installed program after the opened file. Installed programs look for this
// exact text, so it never changes between installs.
inline constexpr const char kAssociationToken[] = "QuillAssoc1";

// "HKEY_CLASSES_ROOT" ... "HKEY_CURRENT_CONFIG", compared exactly and
// case-sensitively; any other name, the empty one included, is
// HKEY_CURRENT_USER.
platform::RootKey ScriptRootKey(const std::string& name);

// A registry cursor: a root key and at most one key held open below it.
// Relative key paths continue from the held key, which is what lets a script
// line name a sub-key of the key the line before it opened.
class RegistryCursor {
 public:
  platform::RootKey root() const { return root_; }
  // A different root closes the held key; the same root keeps it.
  void SetRoot(platform::RootKey root);

  // "\\a\\b" is taken from the root, "a\\b" below the held key (or the root
  // when none is held), "\\" is the root itself and "" re-opens the held key
  // (or the root). Missing keys are created; keys get full access. On
  // success the opened key replaces the held one; on failure the held key
  // stays.
  bool OpenKey(const std::string& key, bool can_create);
  void CloseKey();
  bool HasCurrentKey() const { return key_ != nullptr; }
  // The held key's path from the root, without a leading '\\'.
  const std::string& CurrentPath() const { return path_; }

  // Both raise "Failed to set data for '%s'" when the write is refused.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);

 private:
  platform::RootKey root_ = platform::RootKey::kCurrentUser;
  std::unique_ptr<platform::RegistryKey> key_;
  std::string path_;
};

}  // namespace quill
