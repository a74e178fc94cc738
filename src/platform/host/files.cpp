// Files of the host machine: POSIX descriptors behind quill::Stream, and the
// file-system calls of the installer with Windows' answers.
//
// The read-only attribute is the owner's write bit. The tests run as root,
// where the kernel would ignore it, so every call that Windows refuses for a
// read-only file checks the bit itself, and for a file that the machine's
// files-in-use.log names (files_in_use.cpp) the list.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "platform/host/host_internal.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::platform {
namespace {

class FileStream : public Stream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { ::close(fd_); }

  size_t Read(void* buffer, size_t count) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, count);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return 0;
    }
  }

  size_t Write(const void* buffer, size_t count) override {
    for (;;) {
      ssize_t n = ::write(fd_, buffer, count);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return 0;
    }
  }

  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::kBegin ? SEEK_SET : origin == SeekOrigin::kCurrent ? SEEK_CUR : SEEK_END;
    return static_cast<int64_t>(::lseek(fd_, static_cast<off_t>(offset), whence));
  }

  int64_t Size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Stream> OpenFileShared(const std::string& path) {
  host::internal::Located file = host::internal::Locate(path);
  int fd = ::openat(file.dir(), file.name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || host::internal::FindHolder(path, nullptr))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) throw Error(msg::CannotOpenFile(path));
  return std::make_unique<FileStream>(fd);
}

std::unique_ptr<Stream> CreateFileExclusive(const std::string& path) {
  host::internal::Located file = host::internal::Locate(path);
  struct stat st;
  if (file.Stat(st) && (S_ISDIR(st.st_mode) || host::internal::IsReadOnly(st) ||
                        host::internal::FindHolder(path, nullptr)))
    throw Error(msg::CannotCreateFile(path));
  int fd = ::openat(file.dir(), file.name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Error(msg::CannotCreateFile(path));
  return std::make_unique<FileStream>(fd);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return host::internal::Locate(path).Stat(st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return host::internal::Locate(path).Stat(st) && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  host::internal::Located file = host::internal::Locate(path);
  struct stat st;
  if (!file.Stat(st) || S_ISDIR(st.st_mode) || host::internal::IsReadOnly(st) ||
      host::internal::FindHolder(path, nullptr))
    return false;
  return ::unlinkat(file.dir(), file.name.c_str(), 0) == 0;
}

bool CreateDirectory(const std::string& path) {
  host::internal::Located dir = host::internal::Locate(path);
  return ::mkdirat(dir.dir(), dir.name.c_str(), 0755) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  host::internal::Located source = host::internal::Locate(from);
  host::internal::Located target = host::internal::Locate(to);
  struct stat st;
  if (!source.Stat(st) || S_ISDIR(st.st_mode) || host::internal::FindHolder(from, nullptr)) return false;
  if (target.Stat(st) && (S_ISDIR(st.st_mode) || host::internal::IsReadOnly(st) ||
                          host::internal::FindHolder(to, nullptr)))
    return false;
  return ::renameat(source.dir(), source.name.c_str(), target.dir(), target.name.c_str()) == 0;
}

namespace {

// A drive's root (<root>/drive_x) or a share's (<root>/unc/server/share):
// Windows never removes those, even when empty.
bool IsVolumeRoot(const std::string& posix) {
  const std::string& root = host::MachineRoot();
  if (posix.size() <= root.size() || posix.compare(0, root.size(), root) != 0) return true;
  std::string rest = posix.substr(root.size());
  size_t parts = 0;
  for (size_t i = 0; i < rest.size(); ++i)
    if (rest[i] == '/' && i + 1 < rest.size() && rest[i + 1] != '/') ++parts;
  return rest.starts_with("/unc") ? parts <= 3 : parts <= 1;
}

}  // namespace

bool RemoveDirectory(const std::string& path) {
  std::string posix = host::MapPath(path);
  if (!host::internal::IsPosixDirectory(posix) || IsVolumeRoot(posix)) return false;
  return ::rmdir(posix.c_str()) == 0;
}

bool IsDirectoryEmpty(const std::string& path) {
  DIR* dir = ::opendir(host::MapPath(path).c_str());
  if (dir == nullptr) return false;
  bool empty = true;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

bool DeleteAtRestart(const std::string& path) {
  // The host machine never restarts: the request is written to a journal in
  // the machine root, as Windows keeps it in its registry.
  struct stat st;
  if (!host::internal::Stat(host::MapPath(path), st)) return false;
  return host::internal::AppendJournalLine("delete-at-restart.log", GbkToUtf8(path) + '\n');
}

bool ListSubFolders(const std::string& folder, std::vector<std::string>& names) {
  host::internal::Located located = host::internal::Locate(folder);
  int fd = ::openat(located.dir(), located.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  names.clear();
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    struct stat st;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
      is_dir = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    if (is_dir) names.push_back(Utf8ToGbk(name));
  }
  ::closedir(dir);
  return true;
}

int64_t FreeDiskSpace(const std::string& root) {
  bool drive = root.size() >= 2 && root[1] == ':' &&
               ((root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z'));
  if (!drive) return -1;
  std::string folder = host::MachineRoot() + "/drive_" + static_cast<char>(root[0] | 0x20);
  if (host::MachineRoot().empty() || !host::internal::IsPosixDirectory(folder)) return -1;
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) return -1;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

}  // namespace quill::platform
