#include "uninstall/key_names.h"

#include "base/gbk.h"

namespace quill {

std::vector<std::string_view> KeyNames(std::string_view path) {
  std::vector<std::string_view> names;
  size_t start = 0;
  for (size_t i = 0;; i += gbk::CharLength(path, i)) {
    const bool end = i >= path.size();
    if (end || (gbk::CharLength(path, i) == 1 && path[i] == '\\')) {
      if (i > start) names.push_back(path.substr(start, i - start));
      start = i + 1;
      if (end) break;
    }
  }
  return names;
}

bool ParseKey(std::string_view full, KeyName& key) {
  const std::vector<std::string_view> parts = KeyNames(full);
  if (parts.empty() || !platform::FindRootKey(parts[0], platform::NameCase::kAnyCase, key.root)) return false;
  key.names.assign(parts.begin() + 1, parts.end());
  return true;
}

std::string SubKeyPath(const KeyName& key) {
  std::string path;
  for (std::string_view name : key.names) {
    if (!path.empty()) path += '\\';
    path.append(name);
  }
  return path;
}

bool SameKey(std::string_view a, std::string_view b) {
  KeyName ka, kb;
  if (!ParseKey(a, ka) || !ParseKey(b, kb)) return gbk::SameText(a, b);
  return ka.root == kb.root && gbk::SameText(SubKeyPath(ka), SubKeyPath(kb));
}

}  // namespace quill
