// The registry of the host machine: <root>/registry.reg.
//
// Every change replaces the file atomically (a temporary file renamed over
// it), so a reader always finds a whole file and reads it without a lock. A
// change reads, modifies and writes the whole file under an exclusive flock
// on the machine root folder, so installs running in parallel lose none of
// each other's values. A batch (platform::RegistryBatch, one per registry
// pass) holds that lock and the registry from its start to its end: one read
// and one write for all its changes instead of one of each per value.
// A file that is no REGEDIT4 text is an error ("registry.reg is damaged at
// line N") and is never replaced.
//
// The file holds the registry as a 64-bit Windows's own view shows it: on a
// 64-bit machine, the keys of the installer's 32-bit view are found where
// WOW64 keeps them (StoredKeyPath, machine.h).
//
// Keys listed in <root>/registry.readonly (one full key path a line) stand for
// keys a non-administrator may not write: values at or below them are
// refused and they cannot be created; they can still be opened.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string_view>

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

bool ReadWholeFile(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[8192];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
  return n == 0;
}

bool ReadWholeFile(const std::string& posix_path, std::string& bytes) {
  int fd = ::open(posix_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ReadWholeFile(fd, bytes);
  ::close(fd);
  return ok;
}

// The registry as last read, kept while the file stays the same. Every change
// makes a new file (renamed over the old one), and the file read is held
// open, so its inode cannot be reused for the next one: a file of the same
// inode, size and time is this very file.
struct ReadCache {
  int fd = -1;
  struct stat st {};
  Document doc;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The registry as the file holds it now; a missing file is an empty registry.
// With fresh, the file is read again whatever the cache holds: a change reads
// under the lock what it is going to replace.
const Document& Current(bool fresh = false) {
  static ReadCache cache;
  static const Document kEmpty;
  if (MachineRoot().empty()) throw Error("The host machine has no root folder");
  struct stat st;
  if (!internal::Stat(RegistryFile(), st)) return kEmpty;
  if (!fresh && cache.fd >= 0 && SameFile(cache.st, st)) return cache.doc;
  if (cache.fd >= 0) ::close(cache.fd);
  cache.fd = ::open(RegistryFile().c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  if (cache.fd < 0 || ::fstat(cache.fd, &cache.st) != 0 || !ReadWholeFile(cache.fd, text)) {
    if (cache.fd >= 0) ::close(cache.fd);
    cache.fd = -1;
    throw Error(msg::CannotOpenFile("registry.reg"));
  }
  try {
    cache.doc = registry::Parse(text);
  } catch (...) {
    ::close(cache.fd);
    cache.fd = -1;
    throw;
  }
  return cache.doc;
}

// Raises when the text would not read back as the document: the file is
// left as it was.
bool Save(const Document& doc) { return internal::ReplaceFileAtomically(RegistryFile(), registry::RenderChecked(doc)); }

// An exclusive lock between processes on the machine root folder (a folder,
// so no lock file of its own shows up in the machine). Released by closing.
class MachineLock {
 public:
  MachineLock() : fd_(::open(MachineRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~MachineLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  int fd_;
};

// The batch this process has open, if any: the document it changes.
struct Batch {
  int depth = 0;
  std::unique_ptr<MachineLock> lock;
  Document doc;
  bool changed = false;
  std::string refusal;       // of a name the file cannot carry: nothing is saved
  std::string first_change;  // the value name a failed write is reported with
};

Batch& OpenBatch() {
  static Batch batch;
  return batch;
}

// Applies `change` (which returns whether it changed anything) to the
// registry: inside a batch to its document, else read, changed and written
// under the lock. False when the file could not be written.
template <class Change>
bool Modify(const std::string& name, Change change) {
  Batch& batch = OpenBatch();
  if (batch.depth > 0) {
    if (change(batch.doc) && !batch.changed) {
      batch.changed = true;
      batch.first_change = name;
    }
    return true;
  }
  MachineLock lock;
  Document doc = Current(true);
  return !change(doc) || Save(doc);
}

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

bool IsRootName(std::string_view name) {
  platform::RootKey root;
  return platform::FindRootKey(name, platform::NameCase::kAnyCase, root);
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
    return Read(name, registry::Value::Kind::kString, [&](const registry::Value& v) { value = v.text; });
  }

  platform::RegRead ReadDword(const std::string& name, uint32_t& value) override {
    return Read(name, registry::Value::Kind::kDword, [&](const registry::Value& v) { value = v.dword; });
  }

 private:
  template <class Take>
  platform::RegRead Read(const std::string& name, registry::Value::Kind kind, Take take) {
    std::lock_guard<std::mutex> lock(StoreMutex());
    Batch& batch = OpenBatch();
    const Document& doc = batch.depth > 0 ? batch.doc : Current();
    const registry::Key* key = registry::FindKey(doc, path_);
    const registry::Value* v = key == nullptr ? nullptr : registry::FindValue(*key, name);
    if (v == nullptr) return platform::RegRead::kMissing;
    if (v->kind != kind) return platform::RegRead::kWrongType;
    take(*v);
    return platform::RegRead::kOk;
  }

  bool Write(registry::Value value) {
    if (!writable_) return false;
    std::lock_guard<std::mutex> lock(StoreMutex());
    RefuseNameFault(value.name);
    if (IsReadOnlyKey(path_)) return false;
    std::string name = value.name;
    return Modify(name, [&](Document& doc) {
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
      return true;
    });
  }

  // A name the file cannot carry stops the write, and the batch it belongs
  // to, before anything of it is saved: written, it would leave a file that
  // no later command reads.
  void RefuseNameFault(const std::string& name) const {
    const char* key_fault = registry::KeyPathFault(path_);
    const char* name_fault = registry::ValueNameFault(name);
    if (key_fault == nullptr && name_fault == nullptr) return;
    std::string key = "the key \"" + registry::Shown(path_) + "\"";
    std::string value = "the value \"" + registry::Shown(name) + "\"";
    std::string message = "registry.reg cannot hold " +
                          (key_fault ? key + " (for " + value + ")" : value + " of " + key) + ": " +
                          (key_fault ? key_fault : name_fault) + "; registry.reg is left as it was";
    if (OpenBatch().depth > 0 && OpenBatch().refusal.empty()) OpenBatch().refusal = message;
    throw Error(message);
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

// A 64-bit root's name as the registry file stores it: the file is the
// registry as the 64-bit view shows it.
std::string StoredRootName(const std::string& path) {
  const size_t cut = path.find('\\');
  platform::RootKey root;
  if (!platform::FindRootKey(path.substr(0, cut), platform::NameCase::kAnyCase, root) || !platform::InView64(root))
    return path;
  return platform::RootKeyName(platform::OrdinaryRoot(root)) + (cut == std::string::npos ? "" : path.substr(cut));
}

}  // namespace

std::string StoredKeyPath(platform::RootKey root, const std::string& path) {
  std::string full = JoinPath(platform::RootKeyName(platform::OrdinaryRoot(root)), path);
  if (CurrentMachineKind() != MachineKind::kWindows64 || platform::InView64(root) ||
      platform::OrdinaryRoot(root) != platform::RootKey::kLocalMachine)
    return full;
  // HKEY_LOCAL_MACHINE\\SOFTWARE\\<key>...: the key below SOFTWARE is
  // redirected. JoinPath leaves no empty names.
  const size_t software = gbk::FindDelimiter(full, "\\");
  const size_t key = software == std::string::npos ? software : gbk::FindDelimiter(full, "\\", software + 1);
  if (key == std::string::npos) return full;
  const size_t end = gbk::FindDelimiter(full, "\\", key + 1);
  const std::string_view name = std::string_view(full).substr(key + 1, end == std::string::npos ? end : end - key - 1);
  if (!gbk::SameTextAscii(std::string_view(full).substr(software + 1, key - software - 1), "SOFTWARE") ||
      gbk::SameTextAscii(name, "Classes") || gbk::SameTextAscii(name, "WOW6432Node"))
    return full;
  return full.insert(key, "\\WOW6432Node");
}

std::string RegistryText(const std::string& key) {
  std::lock_guard<std::mutex> lock(StoreMutex());
  const Document& doc = OpenBatch().depth > 0 ? OpenBatch().doc : Current();
  std::string path = JoinPath("", StoredRootName(ExpandRootAbbreviation(key)));
  if (!path.empty()) path.erase(0, 1);  // JoinPath leads with a separator
  if (path.empty()) return registry::Render(doc);
  bool exists = path.find('\\') == std::string::npos ? IsRootName(path) : registry::KeyExists(doc, path);
  return exists ? registry::Render(doc, path) : std::string();
}

namespace internal {

namespace {

constexpr char kEnvironmentKey[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char kArchitecture[] = "PROCESSOR_ARCHITECTURE";

void AddString(Document& doc, const std::string& key_path, const std::string& name, const std::string& text) {
  registry::Key* key = registry::FindKey(doc, key_path);
  if (key == nullptr) {
    doc.keys.push_back(registry::Key{key_path, {}});
    key = &doc.keys.back();
  }
  registry::Value v;
  v.name = name;
  v.text = text;
  key->values.push_back(std::move(v));
}

// What Windows keeps of its program folders and its processor, per kind.
Document SeededRegistry(MachineKind kind) {
  static constexpr char kCurrentVersion[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  static constexpr char kCurrentVersion32[] =
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion";
  Document doc;
  AddString(doc, kCurrentVersion, "ProgramFilesDir", "C:\\Program Files");
  AddString(doc, kCurrentVersion, "CommonFilesDir", "C:\\Program Files\\Common Files");
  if (kind == MachineKind::kWindows64) {
    AddString(doc, kCurrentVersion, "ProgramFilesDir (x86)", "C:\\Program Files (x86)");
    AddString(doc, kCurrentVersion, "CommonFilesDir (x86)", "C:\\Program Files (x86)\\Common Files");
    AddString(doc, kCurrentVersion32, "ProgramFilesDir", "C:\\Program Files (x86)");
    AddString(doc, kCurrentVersion32, "CommonFilesDir", "C:\\Program Files (x86)\\Common Files");
  }
  AddString(doc, kEnvironmentKey, kArchitecture, kind == MachineKind::kWindows64 ? "AMD64" : "x86");
  return doc;
}

}  // namespace

MachineKind SeedRegistry(MachineKind new_kind) {
  std::lock_guard<std::mutex> lock(StoreMutex());
  MachineLock machine;
  if (!IsPosixFile(RegistryFile())) {
    Save(SeededRegistry(new_kind));
    return new_kind;
  }
  // A damaged file makes a 32-bit machine here; every command that reads
  // the registry then says what is wrong with it.
  try {
    const registry::Key* key = registry::FindKey(Current(true), kEnvironmentKey);
    const registry::Value* v = key == nullptr ? nullptr : registry::FindValue(*key, kArchitecture);
    if (v != nullptr && v->kind == registry::Value::Kind::kString && gbk::SameTextAscii(v->text, "AMD64"))
      return MachineKind::kWindows64;
  } catch (const Error&) {
  }
  return MachineKind::kWindows32;
}

}  // namespace internal
}  // namespace quill::host

namespace quill::platform {

bool DeleteRegistryKey(RootKey root, const std::string& path) {
  std::string full = host::StoredKeyPath(root, path);
  if (full.find('\\') == std::string::npos) return false;  // never a root
  std::lock_guard<std::mutex> lock(host::StoreMutex());
  bool deleted = false;
  bool stored = host::Modify(full, [&](host::Document& doc) {
    if (!host::registry::KeyExists(doc, full) || host::IsReadOnlyKey(full)) return false;
    // A key below that a user may not write keeps the whole tree, as Windows
    // refuses the delete of its parent then.
    for (const host::registry::Key& key : doc.keys)
      if (host::registry::IsAtOrBelow(key.path, full) && host::IsReadOnlyKey(key.path)) return false;
    std::erase_if(doc.keys, [&](const host::registry::Key& key) { return host::registry::IsAtOrBelow(key.path, full); });
    deleted = true;
    return true;
  });
  return deleted && stored;
}

std::unique_ptr<RegistryKey> OpenRegistryKey(RootKey root, const std::string& path, RegAccess access, bool create) {
  std::string full = host::StoredKeyPath(root, path);
  bool is_root = full.find('\\') == std::string::npos;
  {
    std::lock_guard<std::mutex> lock(host::StoreMutex());
    host::Batch& batch = host::OpenBatch();
    bool exists = is_root || host::registry::KeyExists(batch.depth > 0 ? batch.doc : host::Current(), full);
    if (!exists) {
      if (!create || host::IsReadOnlyKey(full)) return nullptr;
      // A key the file cannot carry is not made; the first value written to
      // it says why (HostRegistryKey::Write).
      bool holdable = host::registry::KeyPathFault(full) == nullptr;
      bool made = !holdable || host::Modify("", [&](host::Document& doc) {
        if (host::registry::KeyExists(doc, full)) return false;  // made meanwhile by another process
        doc.keys.push_back(host::registry::Key{full, {}});
        return true;
      });
      if (!made) return nullptr;
    }
  }
  return std::make_unique<host::HostRegistryKey>(std::move(full), access == RegAccess::kFull);
}

RegistryBatch::RegistryBatch() {
  std::lock_guard<std::mutex> lock(host::StoreMutex());
  host::Batch& batch = host::OpenBatch();
  if (batch.depth > 0) {
    ++batch.depth;
    return;
  }
  auto machine = std::make_unique<host::MachineLock>();
  batch.doc = host::Current(true);  // raises for a damaged file: no batch is opened then
  batch.lock = std::move(machine);
  batch.changed = false;
  batch.refusal.clear();
  batch.depth = 1;
}

RegistryBatch::~RegistryBatch() {
  // After an error the changes made so far are kept, as a registry keeps
  // the values written before a failure.
  if (open_) End();
}

void RegistryBatch::Commit() {
  open_ = false;
  if (!End()) throw Error(failure_);
}

// Never raises: it also ends a batch that an error is leaving.
bool RegistryBatch::End() {
  std::lock_guard<std::mutex> lock(host::StoreMutex());
  host::Batch& batch = host::OpenBatch();
  if (--batch.depth > 0) return true;
  bool saved = batch.refusal.empty();
  if (!saved) {
    failure_ = batch.refusal;
  } else if (batch.changed) {
    try {
      saved = host::Save(batch.doc);
      if (!saved) failure_ = msg::FailedToSetData(batch.first_change);
    } catch (const Error& e) {
      saved = false;
      failure_ = e.message();
    }
  }
  batch.doc = {};
  batch.lock.reset();
  return saved;
}

}  // namespace quill::platform
