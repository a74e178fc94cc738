// Scratch space for tests on the host platform: a temporary folder that is
// removed with everything in it when the test ends, and a host machine laid
// out inside one. Not for the Windows build, which has no host machine.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::test {

class ScratchFolder {
 public:
  // tag names the folder (/tmp/<tag>-XXXXXX) so a leftover one can be traced.
  explicit ScratchFolder(const std::string& tag = "quill") {
    std::string pattern = "/tmp/" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch folder from " + pattern);
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;  // a test may have made part of it unremovable
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A fresh host machine for one test: host::SetMachineRoot on a new folder.
class ScratchMachine {
 public:
  explicit ScratchMachine(const std::string& tag = "quill-machine",
                          host::MachineKind kind = host::MachineKind::kWindows32)
      : folder_(tag) {
    host::SetMachineRoot(folder_.path(), kind);
  }
  const std::string& root() const { return folder_.path(); }
  // A file of the machine root itself (registry.reg, shell-execute.log).
  std::string operator/(const std::string& name) const { return folder_ / name; }

 private:
  ScratchFolder folder_;
};

// The bytes of a POSIX file ("" when it is missing).
inline std::string ReadPosixFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WritePosixFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Host files by their Windows path, behind the platform layer's back: for
// laying out a machine and for checking what the code under test left.
inline std::string ReadHostFile(const std::string& windows_path) {
  return ReadPosixFile(host::MapPath(windows_path));
}

// Makes the missing folders on the way.
inline void WriteHostFile(const std::string& windows_path, const std::string& bytes) {
  const std::string path = host::MapPath(windows_path);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WritePosixFile(path, bytes);
}

// Stands for a running program that holds a file of the current machine open
// without sharing, until it goes: a line of the machine's files-in-use.log
// naming the file (its Windows path, GBK) and, when given, the program.
class HeldHostFile {
 public:
  HeldHostFile(const std::string& windows_path, const std::string& program_gbk = "")
      : line_(Utf8Of(windows_path) + (program_gbk.empty() ? "" : "\t" + Utf8Of(program_gbk)) + "\n") {
    std::ofstream(List(), std::ios::binary | std::ios::app) << line_;
  }
  ~HeldHostFile() { Release(); }
  HeldHostFile(const HeldHostFile&) = delete;
  HeldHostFile& operator=(const HeldHostFile&) = delete;
  // The program lets go of the file.
  void Release() {
    std::string list = ReadPosixFile(List());
    const size_t at = list.find(line_);
    if (at == std::string::npos) return;
    WritePosixFile(List(), list.erase(at, line_.size()));
  }

 private:
  static std::string List() { return host::MachineRoot() + "/files-in-use.log"; }
  static std::string Utf8Of(const std::string& gbk) { return platform::GbkToUtf8(gbk); }
  std::string line_;
};

}  // namespace quill::test
