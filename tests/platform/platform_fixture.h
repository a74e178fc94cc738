// The platform contract suite: tests of platform.h that hold on both sides.
// The same files build into test_platform for the host (against a fresh host
// machine) and for Windows (against the real API, run under Wine). Files
// named host_* and win32_* hold what only one side can check; what each side
// must provide for the shared tests is declared here and defined in
// host_fixture.cpp and win32_fixture.cpp.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quill::test {

// A fresh, empty folder for one test, removed with everything in it
// afterwards: on the host a folder of a new host machine, on Windows one in
// the temporary folder.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // The folder as a Windows path (GBK), without a trailing '\\'.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  struct Side;
  std::unique_ptr<Side> side_;
  std::string path_;
};

// Marks a file read-only as the system does (the attribute on Windows, no
// write permission on the host).
void MakeReadOnly(const std::string& path);

// Holds a file open as a running program does, shared with nobody, until it
// goes: an open handle on Windows; on the host a line of the machine's
// files-in-use.log that names `program` (GBK) as the holder.
class HeldFile {
 public:
  HeldFile(const std::string& path, const std::string& program);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  struct Side;
  std::unique_ptr<Side> side_;
};

// The names of everything in a folder (files and folders, GBK), sorted, as
// the file system keeps them: the letter case a name was made with.
std::vector<std::string> NamesIn(const std::string& folder);

// A shell link as a reader other than ours sees it: the shell's own link
// object on Windows, liblnk's lnkinfo and the header bytes on the host.
struct LinkFields {
  std::string target, arguments, working_directory, icon_location;
  int icon_index = -1;
  int show_command = -1;
};
LinkFields ReadLink(const std::string& link_path);

// Whether the Windows the tests run on is a 64-bit one (with two registry
// views): the host machine's kind, or what IsWow64Process says.
bool IsWindows64();

// A command line for RunProcessAndWait that writes "done" into the file
// `path` and then ends.
std::string CommandWritingDone(const std::string& path);
// A command line that ends with exit code 3010 at once.
std::string CommandExitingWith3010();

// Writes bytes into a new file; reads a whole file. Through the platform.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  platform::CreateFileExclusive(path)->WriteBuffer(bytes.data(), bytes.size());
}
inline std::string ReadBytes(const std::string& path) {
  auto stream = platform::OpenFileShared(path);
  std::string bytes(static_cast<size_t>(stream->Size()), '\0');
  stream->ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// 中文 and 测试 in GBK.
inline const std::string kZhongWen = "\xD6\xD0\xCE\xC4";
inline const std::string kCeShi = "\xB2\xE2\xCA\xD4";

// A test of the contract: a scratch folder, and a registry key of its own
// below HKEY_CURRENT_USER that is deleted afterwards (the Windows registry
// is shared by every test program of a Wine session).
class PlatformTest : public ::testing::Test {
 protected:
  static constexpr char kTestKey[] = "Software\\QuillTest";
  void TearDown() override { platform::DeleteRegistryKey(platform::RootKey::kCurrentUser, kTestKey); }

  Scratch dir_;
};

}  // namespace quill::test
