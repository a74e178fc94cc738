// Processes on the host machine: command lines split as Windows splits them,
// programs found as CreateProcess finds them, and shell requests journalled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine_fixture.h"
#include "platform/host/command_line.h"

namespace quill::testing {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsAsTheWindowsShellDoes) {
  struct Case {
    std::string line;
    Args args;
  } cases[] = {
      {"", {}},
      {"prog", {"prog"}},
      {"prog a  b\tc   ", {"prog", "a", "b", "c"}},
      {"\"C:\\Program Files\\app.exe\" x", {"C:\\Program Files\\app.exe", "x"}},
      {"C:\\Program Files\\app.exe x", {"C:\\Program", "Files\\app.exe", "x"}},  // unquoted blank splits
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},             // backslashes are plain in the program name
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},                     // quotes inside an item
      {"p \"\" x", {"p", "", "x"}},                        // an empty quoted item
      {"p a\\\\b", {"p", "a\\\\b"}},                       // backslashes before no quote stay
      {"p a\\\"b", {"p", "a\"b"}},                         // 2n+1 backslashes: literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},                 // 2n backslashes: n and a quote that toggles
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},                   // three backslashes: one and a literal quote
      {"p \"C:\\dir\\\\\" x", {"p", "C:\\dir\\", "x"}},
      {"p \"C:\\dir\\\" x", {"p", "C:\\dir\" x"}},         // the classic trailing-backslash trap
      {"p \"a\"\"b\" c", {"p", "a\"b c"}},                 // "" in quotes: a quote, and quoting ends
      {"p \"unclosed arg", {"p", "unclosed arg"}},
      {" p", {"", "p"}},                                   // a leading blank: empty program name
      {"p \x81\x5C\"x y\"", {"p", "\x81\x5Cx y"}},         // a GBK trail byte 0x5C escapes nothing
  };
  for (const Case& c : cases) EXPECT_EQ(host::SplitCommandLine(c.line), c.args) << c.line;
}

class ProcessTest : public MachineTest {
 protected:
  // Places a shell script in the machine as a program.
  void AddProgram(const std::string& windows_path, const std::string& body, mode_t mode = 0755) {
    std::string posix = host::MapPath(windows_path);
    WritePosix(posix, "#!/bin/sh\n" + body);
    ::chmod(posix.c_str(), mode);
  }
  static constexpr char kRecordArgs[] =
      "out=\"$QUILL_MACHINE_ROOT/drive_c/args.txt\"\n"
      ": > \"$out\"\n"
      "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
      "pwd > \"$QUILL_MACHINE_ROOT/drive_c/cwd.txt\"\n";
};

TEST_F(ProcessTest, RunsAProgramWithItsArgumentsAndWaits) {
  platform::CreateDirectory("C:\\Program Files\\\xD6\xD0\xCE\xC4");
  AddProgram("C:\\Program Files\\\xD6\xD0\xCE\xC4\\setup.exe", kRecordArgs);
  ASSERT_TRUE(platform::RunProcessAndWait(
      "\"c:\\program files\\\xD6\xD0\xCE\xC4\\SETUP.EXE\"  /S \"two words\" \xD6\xD0\xCE\xC4 a\\\"b "));
  // The process has ended: its files are complete.
  EXPECT_EQ(ReadPosix(root_ + "/drive_c/args.txt"), "[/S]\n[two words]\n[\xE4\xB8\xAD\xE6\x96\x87]\n[a\"b]\n");
  EXPECT_EQ(ReadPosix(root_ + "/drive_c/cwd.txt"), root_ + "/drive_c\n");
}

TEST_F(ProcessTest, FindsProgramsLikeCreateProcess) {
  AddProgram("C:\\Windows\\System32\\tool.exe", kRecordArgs);
  AddProgram("C:\\Windows\\helper.exe", kRecordArgs);
  AddProgram("C:\\Apps\\plain", kRecordArgs);  // no extension, exists as named
  platform::CreateDirectory("C:\\Apps");
  AddProgram("C:\\Apps\\plain", kRecordArgs);
  AddProgram("C:\\Apps\\app.exe", kRecordArgs);
  struct Case {
    std::string line;
    std::string args;
  } cases[] = {
      {"tool 1", "[1]\n"},                  // bare name: System32, ".exe" added
      {"HELPER.EXE 2", "[2]\n"},            // then the Windows folder
      {"C:\\Apps\\plain 3", "[3]\n"},
      {"C:\\Apps\\app 4", "[4]\n"},         // ".exe" added when the plain name is missing
  };
  for (const Case& c : cases) {
    std::filesystem::remove(root_ + "/drive_c/args.txt");
    EXPECT_TRUE(platform::RunProcessAndWait(c.line)) << c.line;
    EXPECT_EQ(ReadPosix(root_ + "/drive_c/args.txt"), c.args) << c.line;
  }
}

TEST_F(ProcessTest, WhatCannotBeStartedGivesFalse) {
  platform::CreateDirectory("C:\\Apps");
  AddProgram("C:\\Apps\\noexec.exe", kRecordArgs, 0644);
  WritePosix(host::MapPath("C:\\Apps\\garbage.exe"), "\x7F" "ELF not really");
  ::chmod(host::MapPath("C:\\Apps\\garbage.exe").c_str(), 0755);
  for (const char* line : {"", " ", "C:\\Apps\\missing.exe x", "missing", "C:\\Apps\\noexec.exe",
                           "C:\\Apps\\garbage.exe", "C:\\Apps", "C:\\Program Files\\Apps\\app.exe"}) {
    EXPECT_FALSE(platform::RunProcessAndWait(line)) << line;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/drive_c/args.txt"));
}

TEST_F(ProcessTest, TheChildKeepsNoHandlesOfTheInstaller) {
  platform::CreateFileExclusive("C:\\held.txt");
  // A descriptor opened elsewhere without close-on-exec.
  int held = ::open(host::MapPath("C:\\held.txt").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  AddProgram("C:\\Windows\\fds.exe", "ls -l /proc/$$/fd > \"$QUILL_MACHINE_ROOT/drive_c/fds.txt\"\n");
  ASSERT_TRUE(platform::RunProcessAndWait("fds"));
  std::string fds = ReadPosix(root_ + "/drive_c/fds.txt");
  EXPECT_NE(fds.find("fds.txt"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("held.txt"), std::string::npos) << fds;
  ::close(held);
}

TEST_F(ProcessTest, ShellRequestsGoToTheJournal) {
  platform::ShellExecute("open", "C:\\\xD6\xD0\xCE\xC4\\readme.txt", "C:\\\xD6\xD0\xCE\xC4\\readme.txt", "C:\\");
  platform::ShellExecute("", "", "", "");
  EXPECT_EQ(ReadPosix(root_ + "/shell-execute.log"),
            "open\tC:\\\xE4\xB8\xAD\xE6\x96\x87\\readme.txt\tC:\\\xE4\xB8\xAD\xE6\x96\x87\\readme.txt\tC:\\\n"
            "\t\t\t\n");
}

}  // namespace
}  // namespace quill::testing
