// The machine root and the mapping of Windows paths into it.
//
// A Windows path is parsed into a base folder ("drive_x" or "unc") and its
// components; "." and ".." are resolved on the text before anything touches
// the disk, and ".." never climbs above the drive root or the \\server\share
// of a UNC path, so no path can leave the machine root. Each component that
// exists is then matched without regard to case, as Windows does.
#include "platform/host/machine.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/host/host_internal.h"
#include "platform/platform.h"

namespace quill::host {
namespace {

std::string& Root() {
  static std::string root;
  return root;
}

// The kind of the machine selected, and whether its System32 is shown
// redirected (not while the machine is being laid out).
MachineKind g_kind = MachineKind::kWindows32;
bool g_redirects_system32 = false;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct ParsedPath {
  std::string base;                 // "drive_c", "unc"
  std::vector<std::string> parts;   // GBK components, never "." or ".."
};

// Splits at '\\' and '/' (GBK-aware: a trail byte 0x5C is no separator),
// dropping empty components and resolving "." and "..". The first `floor`
// components (server and share of a UNC path) cannot be climbed out of.
std::vector<std::string> SplitComponents(std::string_view text, size_t floor) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0;; i += gbk::CharLength(text, i)) {
    bool end = i >= text.size();
    if (end || (gbk::CharLength(text, i) == 1 && IsSeparator(text[i]))) {
      std::string_view part = text.substr(start, (end ? text.size() : i) - start);
      if (part == "..") {
        if (parts.size() > floor) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.emplace_back(part);
      }
      start = i + 1;
      if (end) break;
    }
  }
  return parts;
}

ParsedPath Parse(std::string_view path) {
  // The Windows functions take C strings: nothing behind a zero byte counts.
  path = path.substr(0, path.find('\0'));
  ParsedPath parsed;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    parsed.base = "unc";
    parsed.parts = SplitComponents(path.substr(2), 2);
  } else if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    parsed.base = std::string("drive_") + static_cast<char>(path[0] | 0x20);
    parsed.parts = SplitComponents(path.substr(2), 0);
  } else {
    parsed.base = "drive_c";
    parsed.parts = SplitComponents(path, 0);
  }
  return parsed;
}

bool IsAscii(const char* name) {
  for (; *name; ++name)
    if (static_cast<unsigned char>(*name) >= 0x80) return false;
  return true;
}

// The first entry of the folder `dir` whose name folds equal to `gbk_name`,
// or "". On success `st` describes the entry.
std::string ScanFolder(int dir, const std::string& gbk_name, struct stat& st) {
  int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return {};
  }
  std::string found;
  while (dirent* e = ::readdir(d)) {
    // Most names on disk are plain ASCII, which reads the same in GBK: they
    // are compared without a conversion, the costly part of a scan that every
    // newly created file goes through.
    bool same = IsAscii(e->d_name) ? gbk::SameText(e->d_name, gbk_name)
                                   : gbk::SameText(platform::Utf8ToGbk(e->d_name), gbk_name);
    if (same && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  if (!found.empty() && ::fstatat(dir, found.c_str(), &st, 0) != 0) found.clear();
  return found;
}

// The on-disk name of `gbk_name` inside the folder `dir`: the exact name when
// it exists, else the first entry whose name folds equal, else "". On
// success `st` describes the entry.
std::string FindEntry(int dir, const std::string& gbk_name, const std::string& utf8_name, struct stat& st) {
  if (::fstatat(dir, utf8_name.c_str(), &st, 0) == 0) return utf8_name;
  return ScanFolder(dir, gbk_name, st);
}

std::shared_ptr<internal::FolderHandle> OpenFolder(int at, const std::string& name) {
  int fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? nullptr : std::make_shared<internal::FolderHandle>(fd);
}

// A folder removed meanwhile (by an uninstall, a test, another process) keeps
// its descriptor but has no links left.
bool Alive(const internal::FolderHandle& folder) {
  struct stat st;
  return ::fstat(folder.fd(), &st) == 0 && st.st_nlink > 0;
}

// The folders of the last path located, from the machine root down: entry i
// is the folder named by the first i + 1 components. A path reuses the run of
// components it shares with the chain, so going down a deep tree level by
// level, as making folders and extracting into them does, costs a few system
// calls per level instead of a walk from the root. To bound the descriptors,
// only every 64th entry and the last 64 stay open; the others are opened
// again from the nearest open one when needed.
//
// Folders are not renamed behind the cache's back while it is used: the
// engine renames none, and a command the host runs drops the cache.
struct ChainEntry {
  std::string gbk;   // the component as asked for
  std::string disk;  // its name on disk
  std::shared_ptr<internal::FolderHandle> folder;
};

constexpr size_t kOpenSpacing = 64;

// A name looked for in a folder and not found, with the folder as it was
// before the scan.
struct Miss {
  std::string gbk;
  struct stat folder {};
  bool Matches(const std::string& name, const struct stat& now) const {
    return name == gbk && now.st_dev == folder.st_dev && now.st_ino == folder.st_ino &&
           now.st_mtim.tv_sec == folder.st_mtim.tv_sec && now.st_mtim.tv_nsec == folder.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == folder.st_ctim.tv_sec && now.st_ctim.tv_nsec == folder.st_ctim.tv_nsec;
  }
};

struct FolderCache {
  std::mutex mutex;
  std::shared_ptr<internal::FolderHandle> root;
  std::vector<ChainEntry> chain;
  // The miss of the last lookup, for the next one only: a new file is
  // looked up twice in a row (deleted, then created), and the second
  // lookup need not read the whole folder again while nothing in it
  // changed. A folder of many files is read once per new file, not twice.
  Miss miss;

  void Clear() {
    root.reset();
    chain.clear();
  }

  bool KeepsOpen(size_t index) const {
    return index % kOpenSpacing == 0 || index + kOpenSpacing >= chain.size();
  }

  // Adds the folder below the last one agreed on, dropping what the chain
  // held beyond it.
  void Push(size_t index, ChainEntry entry) {
    chain.resize(index);
    chain.push_back(std::move(entry));
    if (chain.size() > kOpenSpacing) {
      size_t old = chain.size() - 1 - kOpenSpacing;
      if (!KeepsOpen(old)) chain[old].folder.reset();
    }
  }

  // The folder of the first `count` entries, open and still there; nullptr
  // when one of them went away (the chain is then cut before it).
  std::shared_ptr<internal::FolderHandle> OpenEntry(size_t count) {
    if (count == 0) return root;
    size_t anchor = count - 1;
    while (anchor > 0 && !chain[anchor].folder) --anchor;
    std::shared_ptr<internal::FolderHandle> at = chain[anchor].folder;
    if (!at) at = OpenFolder(root->fd(), chain[anchor].disk);
    for (size_t i = anchor + 1; at && i < count; ++i) at = OpenFolder(at->fd(), chain[i].disk);
    if (!at || !Alive(*at)) {
      chain.clear();
      return nullptr;
    }
    if (KeepsOpen(count - 1)) chain[count - 1].folder = at;
    return at;
  }
};

FolderCache& Cache() {
  static FolderCache cache;
  return cache;
}

// Locates components[0..n-2] as folders and components[n-1] inside the last.
// `found` tells how many of the folders exist; the chain then begins with them.
internal::Located LocateLocked(FolderCache& cache, const std::vector<std::string>& components, size_t& found) {
  internal::Located result;
  const std::string& leaf = components.back();
  result.name = platform::GbkToUtf8(leaf);
  found = 0;
  Miss last = std::move(cache.miss);
  cache.miss = Miss();
  if (!cache.root || !Alive(*cache.root)) {
    cache.Clear();
    int fd = ::open(Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return result;
    cache.root = std::make_shared<internal::FolderHandle>(fd);
  }
  const size_t folders = components.size() - 1;
  size_t agreed = 0;
  while (agreed < folders && agreed < cache.chain.size() && cache.chain[agreed].gbk == components[agreed]) ++agreed;
  std::shared_ptr<internal::FolderHandle> at = cache.OpenEntry(agreed);
  if (!at) {
    agreed = 0;  // a folder of the chain went away: walk from the root
    at = cache.root;
  }
  for (size_t i = agreed; i < folders; ++i) {
    struct stat st;
    std::string disk = FindEntry(at->fd(), components[i], platform::GbkToUtf8(components[i]), st);
    std::shared_ptr<internal::FolderHandle> next;
    if (!disk.empty() && S_ISDIR(st.st_mode)) next = OpenFolder(at->fd(), disk);
    if (!next) {
      found = i;
      return result;  // a folder on the way is missing: the rest is taken as written
    }
    cache.Push(i, ChainEntry{components[i], disk, next});
    at = std::move(next);
  }
  found = folders;
  struct stat& st = result.st;
  result.exists = ::fstatat(at->fd(), result.name.c_str(), &st, 0) == 0;
  if (!result.exists) {
    struct stat folder;
    bool known = ::fstat(at->fd(), &folder) == 0;
    if (!known || !last.Matches(leaf, folder)) {
      std::string disk = ScanFolder(at->fd(), leaf, st);
      result.exists = !disk.empty();
      if (result.exists) {
        result.name = std::move(disk);
      } else if (known) {
        cache.miss = Miss{leaf, folder};
      }
    } else {
      cache.miss = std::move(last);
    }
  }
  result.folder = std::move(at);
  return result;
}

// The 32-bit program on a 64-bit Windows finds SysWOW64 where it asks for
// System32.
void RedirectSystem32(ParsedPath& parsed) {
  if (parsed.base != "drive_c" || parsed.parts.size() < 2) return;
  if (gbk::SameTextAscii(parsed.parts[0], "Windows") && gbk::SameTextAscii(parsed.parts[1], "System32"))
    parsed.parts[1] = "SysWOW64";
}

// The machine root's own folder holds the bases ("drive_c", "unc"): they are
// the first component of every path.
std::vector<std::string> Components(const std::string& windows_path) {
  if (Root().empty()) throw Error("The host machine has no root folder");
  ParsedPath parsed = Parse(windows_path);
  if (g_redirects_system32) RedirectSystem32(parsed);
  parsed.parts.insert(parsed.parts.begin(), parsed.base);
  return std::move(parsed.parts);
}

std::string MakeAbsolute(const std::string& root) {
  char resolved[PATH_MAX];
  if (realpath(root.c_str(), resolved) != nullptr) return resolved;
  return root;
}

void MakePosixDirectories(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

constexpr const char* kWellKnownFolders[] = {
    "C:\\Windows\\System32",
    "C:\\Program Files\\Common Files",
    "C:\\Users\\quill\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    "C:\\Users\\quill\\Desktop",
    "C:\\Users\\quill\\AppData\\Local\\Temp",
};

constexpr const char* kWellKnownFolders64[] = {
    "C:\\Windows\\SysWOW64",
    "C:\\Program Files (x86)\\Common Files",
};

}  // namespace

void SetMachineRoot(const std::string& root, MachineKind new_kind) {
  if (root.empty()) throw Error("The machine root must not be empty");
  internal::ForgetFolders();
  g_redirects_system32 = false;
  MakePosixDirectories(root);
  Root() = MakeAbsolute(root);
  while (Root().size() > 1 && Root().back() == '/') Root().pop_back();
  mkdir((Root() + "/drive_c").c_str(), 0755);
  g_kind = internal::SeedRegistry(new_kind);
  for (const char* folder : kWellKnownFolders) platform::MakeFolders(folder);
  if (g_kind == MachineKind::kWindows64) {
    for (const char* folder : kWellKnownFolders64) platform::MakeFolders(folder);
    g_redirects_system32 = true;
  }
}

const std::string& MachineRoot() { return Root(); }

MachineKind CurrentMachineKind() { return g_kind; }

std::string MapPath(const std::string& windows_path) {
  std::vector<std::string> components = Components(windows_path);
  FolderCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  size_t found = 0;
  internal::Located located = LocateLocked(cache, components, found);
  std::string posix = Root();
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    posix += '/';
    posix += i < found ? cache.chain[i].disk : platform::GbkToUtf8(components[i]);
  }
  posix += '/';
  posix += located.name;
  return posix;
}

namespace internal {

FolderHandle::~FolderHandle() { ::close(fd_); }

Located Locate(const std::string& windows_path) {
  std::vector<std::string> components = Components(windows_path);
  FolderCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  size_t found = 0;
  return LocateLocked(cache, components, found);
}

void ForgetFolders() {
  FolderCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.Clear();
}

bool Stat(const std::string& posix_path, struct stat& st) { return ::stat(posix_path.c_str(), &st) == 0; }

bool IsPosixDirectory(const std::string& posix_path) {
  struct stat st;
  return Stat(posix_path, st) && S_ISDIR(st.st_mode);
}

bool IsPosixFile(const std::string& posix_path) {
  struct stat st;
  return Stat(posix_path, st) && !S_ISDIR(st.st_mode);
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

bool AppendJournalLine(const std::string& file_name, const std::string& line) {
  if (Root().empty()) return false;
  int fd = ::open((Root() + "/" + file_name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(line.size());
}

bool ReplaceFileAtomically(const std::string& posix_path, const std::string& bytes) {
  std::string dir = posix_path.substr(0, posix_path.rfind('/'));
  std::string temp = posix_path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), posix_path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace internal
}  // namespace quill::host
