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

// The on-disk name of `gbk_name` inside the POSIX folder `dir`: the exact name
// when it exists, else the first entry whose name folds equal, else "". On
// success `is_dir` tells whether the entry is a directory.
std::string FindEntry(const std::string& dir, const std::string& gbk_name, const std::string& utf8_name,
                      bool& is_dir) {
  struct stat st;
  if (internal::Stat(dir + "/" + utf8_name, st)) {
    is_dir = S_ISDIR(st.st_mode);
    return utf8_name;
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    // Most names on disk are plain ASCII, which reads the same in GBK: they
    // are compared without a conversion, the costly part of a scan that every
    // newly created file goes through.
    bool same = IsAscii(e->d_name) ? gbk::SameText(e->d_name, gbk_name)
                                   : gbk::SameText(platform::Utf8ToGbk(e->d_name), gbk_name);
    if (same) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  if (!found.empty()) is_dir = internal::IsPosixDirectory(dir + "/" + found);
  return found;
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
    "C:\\Program Files",
    "C:\\Users\\quill\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    "C:\\Users\\quill\\Desktop",
    "C:\\Users\\quill\\AppData\\Local\\Temp",
};

}  // namespace

void SetMachineRoot(const std::string& root) {
  if (root.empty()) throw Error("The machine root must not be empty");
  MakePosixDirectories(root);
  Root() = MakeAbsolute(root);
  while (Root().size() > 1 && Root().back() == '/') Root().pop_back();
  mkdir((Root() + "/drive_c").c_str(), 0755);
  for (const char* folder : kWellKnownFolders) internal::ForceDirectories(folder);
  internal::SeedRegistry();
}

const std::string& MachineRoot() { return Root(); }

std::string MapPath(const std::string& windows_path) {
  if (Root().empty()) throw Error("The host machine has no root folder");
  ParsedPath parsed = Parse(windows_path);
  std::string posix = Root() + "/" + parsed.base;
  bool existing = internal::IsPosixDirectory(posix);
  for (const std::string& part : parsed.parts) {
    std::string utf8 = platform::GbkToUtf8(part);
    // A component is looked up only inside a directory that exists; once
    // one is missing, the rest of the path is taken as written.
    if (existing) {
      bool is_dir = false;
      std::string found = FindEntry(posix, part, utf8, is_dir);
      if (!found.empty()) utf8 = found;
      existing = !found.empty() && is_dir;
    }
    posix += "/";
    posix += utf8;
  }
  return posix;
}

namespace internal {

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

bool ForceDirectories(const std::string& windows_path) {
  if (platform::DirectoryExists(windows_path)) return true;
  size_t cut = gbk::LastDelimiter(windows_path, "\\/");
  if (cut != std::string::npos && cut > 0) {
    std::string parent = windows_path.substr(0, cut);
    if (!parent.empty() && parent.back() != ':' && !ForceDirectories(parent)) return false;
  }
  return platform::CreateDirectory(windows_path) || platform::DirectoryExists(windows_path);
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
