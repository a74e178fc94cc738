// The registry of the host machine: <root>/registry.reg, read afresh for every
// call and replaced atomically on every change, so that it is always whole and
// always what another process (the quill tool) last wrote.
//
// Keys listed in <root>/registry.readonly (one full key path a line) stand for
// keys a non-administrator may not write: values at or below them are
// refused and they cannot be created; they can still be opened.
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/host/host_internal.h"
#include "platform/host/machine.h"
#include "platform/host/registry_text.h"
#include "platform/platform.h"

namespace quill::host {
namespace {

using registry::Document;

std::mutex& StoreMutex() {
  static std::mutex m;
  return m;
}

std::string RegistryFile() { return MachineRoot() + "/registry.reg"; }

bool ReadWholeFile(const std::string& posix_path, std::string& bytes) {
  int fd = ::open(posix_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[8192];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

Document Load() {
  if (MachineRoot().empty()) throw Error("The host machine has no root folder");
  std::string text;
  ReadWholeFile(RegistryFile(), text);
  return registry::Parse(text);
}

bool Save(const Document& doc) { return internal::ReplaceFileAtomically(RegistryFile(), registry::Render(doc)); }

bool IsReadOnlyKey(std::string_view path) {
  std::string text;
  if (!ReadWholeFile(MachineRoot() + "/registry.readonly", text)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\\')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && registry::IsAtOrBelow(path, line)) return true;
    start = end + 1;
  }
  return false;
}

const char* RootName(platform::RootKey root) {
  switch (root) {
    case platform::RootKey::kClassesRoot: return "HKEY_CLASSES_ROOT";
    case platform::RootKey::kCurrentUser: return "HKEY_CURRENT_USER";
    case platform::RootKey::kLocalMachine: return "HKEY_LOCAL_MACHINE";
    case platform::RootKey::kUsers: return "HKEY_USERS";
    case platform::RootKey::kCurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  return "HKEY_CURRENT_USER";
}

bool IsRootName(std::string_view name) {
  for (auto root : {platform::RootKey::kClassesRoot, platform::RootKey::kCurrentUser, platform::RootKey::kLocalMachine,
                    platform::RootKey::kUsers, platform::RootKey::kCurrentConfig}) {
    if (gbk::SameTextAscii(name, RootName(root))) return true;
  }
  return false;
}

// "A\\\\B\\" -> "A\\B": empty components (a doubled or trailing separator) drop out.
std::string JoinPath(std::string_view root, std::string_view sub) {
  std::string out(root);
  size_t start = 0;
  for (size_t i = 0;; i += gbk::CharLength(sub, i)) {
    bool end = i >= sub.size();
    if (end || (gbk::CharLength(sub, i) == 1 && sub[i] == '\\')) {
      if (i > start) {
        out += '\\';
        out.append(sub.substr(start, i - start));
      }
      start = i + 1;
      if (end) break;
    }
  }
  return out;
}

class HostRegistryKey : public platform::RegistryKey {
 public:
  HostRegistryKey(std::string path, bool writable) : path_(std::move(path)), writable_(writable) {}

  bool WriteString(const std::string& name, const std::string& value) override {
    registry::Value v;
    v.name = name;
    v.text = value;
    return Write(std::move(v));
  }

  bool WriteDword(const std::string& name, uint32_t value) override {
    registry::Value v;
    v.name = name;
    v.kind = registry::Value::Kind::kDword;
    v.dword = value;
    return Write(std::move(v));
  }

  platform::RegRead ReadString(const std::string& name, std::string& value) override {
    std::lock_guard<std::mutex> lock(StoreMutex());
    Document doc = Load();
    registry::Key* key = registry::FindKey(doc, path_);
    registry::Value* v = key == nullptr ? nullptr : registry::FindValue(*key, name);
    if (v == nullptr) return platform::RegRead::kMissing;
    if (v->kind != registry::Value::Kind::kString) return platform::RegRead::kWrongType;
    value = v->text;
    return platform::RegRead::kOk;
  }

 private:
  bool Write(registry::Value value) {
    if (!writable_) return false;
    std::lock_guard<std::mutex> lock(StoreMutex());
    if (IsReadOnlyKey(path_)) return false;
    Document doc = Load();
    registry::Key* key = registry::FindKey(doc, path_);
    if (key == nullptr) {
      doc.keys.push_back(registry::Key{path_, {}});
      key = &doc.keys.back();
    }
    if (registry::Value* old = registry::FindValue(*key, value.name)) {
      value.name = old->name;  // the first spelling of a name stays
      *old = std::move(value);
    } else {
      key->values.push_back(std::move(value));
    }
    return Save(doc);
  }

  std::string path_;
  bool writable_;
};

// "HKLM\\X" and friends, for people typing at the quill tool.
std::string ExpandRootAbbreviation(const std::string& path) {
  static constexpr const char* kShort[][2] = {{"HKCR", "HKEY_CLASSES_ROOT"},
                                               {"HKCU", "HKEY_CURRENT_USER"},
                                               {"HKLM", "HKEY_LOCAL_MACHINE"},
                                               {"HKU", "HKEY_USERS"},
                                               {"HKCC", "HKEY_CURRENT_CONFIG"}};
  size_t cut = path.find('\\');
  std::string head = path.substr(0, cut);
  for (const auto& pair : kShort) {
    if (gbk::SameTextAscii(head, pair[0])) return pair[1] + (cut == std::string::npos ? "" : path.substr(cut));
  }
  return path;
}

}  // namespace

std::string RegistryText(const std::string& key) {
  std::lock_guard<std::mutex> lock(StoreMutex());
  Document doc = Load();
  std::string path = JoinPath("", ExpandRootAbbreviation(key));
  if (!path.empty()) path.erase(0, 1);  // JoinPath leads with a separator
  if (path.empty()) return registry::Render(doc);
  bool exists = path.find('\\') == std::string::npos ? IsRootName(path) : registry::KeyExists(doc, path);
  return exists ? registry::Render(doc, path) : std::string();
}

namespace internal {

void SeedRegistry() {
  std::lock_guard<std::mutex> lock(StoreMutex());
  if (IsPosixFile(RegistryFile())) return;
  Document doc;
  registry::Key key{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", {}};
  registry::Value v;
  v.name = "ProgramFilesDir";
  v.text = "C:\\Program Files";
  key.values.push_back(v);
  doc.keys.push_back(std::move(key));
  Save(doc);
}

}  // namespace internal
}  // namespace quill::host

namespace quill::platform {

std::unique_ptr<RegistryKey> OpenRegistryKey(RootKey root, const std::string& path, RegAccess access, bool create) {
  std::string full = host::JoinPath(host::RootName(root), path);
  {
    std::lock_guard<std::mutex> lock(host::StoreMutex());
    host::Document doc = host::Load();
    bool is_root = full.find('\\') == std::string::npos;
    if (!is_root && !host::registry::KeyExists(doc, full)) {
      if (!create || host::IsReadOnlyKey(full)) return nullptr;
      doc.keys.push_back(host::registry::Key{full, {}});
      if (!host::Save(doc)) return nullptr;
    }
  }
  return std::make_unique<host::HostRegistryKey>(std::move(full), access == RegAccess::kFull);
}

}  // namespace quill::platform
