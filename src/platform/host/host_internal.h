// Helpers shared by the files of the host machine; not part of its interface.
#pragma once

#include <sys/stat.h>

#include <string>

namespace quill::host::internal {

// stat() of a POSIX path; false when it does not exist.
bool Stat(const std::string& posix_path, struct stat& st);
bool IsPosixDirectory(const std::string& posix_path);
bool IsPosixFile(const std::string& posix_path);
// The Windows read-only attribute lives in the owner's write bit.
bool IsReadOnly(const struct stat& st);

// Makes a Windows folder and every missing parent; true when it exists after.
bool ForceDirectories(const std::string& windows_path);

// Writes `bytes` to `posix_path` so that the file holds either its old or its
// new content whatever happens: a temporary file beside it, fsync, rename.
bool ReplaceFileAtomically(const std::string& posix_path, const std::string& bytes);

// Seeds the registry of a new machine (registry.cpp).
void SeedRegistry();

}  // namespace quill::host::internal
