// Helpers shared by the files of the host machine; not part of its interface.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/host/machine.h"

namespace quill::host::internal {

// An open folder of the machine (an O_PATH descriptor), shared between the
// folder cache and the paths located in it.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A Windows path of the machine found on disk: the folder that holds its last
// component, open, and that component's on-disk name (matched without regard
// to case when it exists, else as written). The host's file calls work
// relative to the folder (openat, mkdirat, ...), so a path costs a few system
// calls whatever its depth, and paths longer than the host's PATH_MAX work
// as they do on Windows.
struct Located {
  std::shared_ptr<FolderHandle> folder;  // nullptr: a folder on the way is missing
  std::string name;                      // UTF-8, never empty
  bool exists = false;
  struct stat st {};                     // as the lookup found it, when it exists
  int dir() const { return folder ? folder->fd() : -1; }
  // What the lookup found (no second system call); false when missing.
  bool Stat(struct stat& out) const {
    if (exists) out = st;
    return exists;
  }
};
Located Locate(const std::string& windows_path);
// Drops the cache of folders Locate keeps (a new machine root; a command that
// may have moved folders).
void ForgetFolders();

// stat() of a POSIX path; false when it does not exist.
bool Stat(const std::string& posix_path, struct stat& st);
bool IsPosixDirectory(const std::string& posix_path);
bool IsPosixFile(const std::string& posix_path);
// The Windows read-only attribute lives in the owner's write bit.
bool IsReadOnly(const struct stat& st);


// Writes `bytes` to `posix_path` so that the file holds either its old or its
// new content whatever happens: a temporary file beside it, fsync, rename.
bool ReplaceFileAtomically(const std::string& posix_path, const std::string& bytes);

// Appends one line to a journal file of the machine root (shell-execute.log,
// delete-at-restart.log) in a single write, so that lines stay whole when
// several programs append. False when the file cannot be written.
bool AppendJournalLine(const std::string& file_name, const std::string& line);

// Whether a line of the machine's files-in-use.log names the file (as
// Windows compares names), and the program that holds it ("" when the line
// names none) (files_in_use.cpp).
bool FindHolder(const std::string& windows_path, std::string* program);

// Seeds the registry of a new machine as one of `new_kind` (registry.cpp).
// Returns the kind the registry records, that of an existing machine
// included.
MachineKind SeedRegistry(MachineKind new_kind);

}  // namespace quill::host::internal
