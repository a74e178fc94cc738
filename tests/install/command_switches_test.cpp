// The Windows programs' switches: /S and its synonyms, /D= as the rest of the
// line, /DIR= and /LOG= as one word, and the words left for the program.
#include <gtest/gtest.h>

#include "install/command_switches.h"

namespace quill {
namespace {

TEST(CommandSwitchesTest, ReadsTheSwitchesBehindTheProgramName) {
  struct {
    const char* line;
    bool silent;
    const char* destination;  // nullptr: none given
    std::vector<std::string_view> words;
  } cases[] = {
      {"setup.exe", false, nullptr, {}},
      {"\"C:\\Down loads\\setup.exe\"", false, nullptr, {}},
      {"\"C:\\Down loads\\setup.exe\"  /S", true, nullptr, {}},
      {"setup.exe /s", true, nullptr, {}},
      {"setup.exe /SILENT", true, nullptr, {}},
      {"setup.exe /verysilent", true, nullptr, {}},
      {"setup.exe /S /D=C:\\Program Files\\My App", true, "C:\\Program Files\\My App", {}},
      {"setup.exe /S /D=C:\\My App  ", true, "C:\\My App", {}},
      {"setup.exe /S /D=\"C:\\My App\"", true, "C:\\My App", {}},
      {"setup.exe /S \"/D=C:\\My App\"", true, "C:\\My App", {}},
      {"setup.exe /d=D:\\x", false, "D:\\x", {}},
      // /D= takes the rest of the line: a /S behind it is part of the folder.
      {"setup.exe /D=C:\\x /S", false, "C:\\x /S", {}},
      {"setup.exe /D=", false, "", {}},
      // /DIR= is one word, quoted around the value or around the switch, so
      // switches may follow it.
      {"setup.exe /DIR=\"C:\\My App\" /VERYSILENT", true, "C:\\My App", {}},
      {"setup.exe \"/dir=C:\\My App\" /S", true, "C:\\My App", {}},
      {"setup.exe /DIR=C:\\x /D=C:\\y z", false, "C:\\y z", {}},
      {"setup.exe /NORESTART /S", true, nullptr, {}},
      {"uninst.exe /FINISH 12 \"C:\\A B\\u.exe\" \"C:\\A B\"", false, nullptr,
       {"/FINISH", "12", "C:\\A B\\u.exe", "C:\\A B"}},
      {"setup.exe /SILENTLY /S2 /DIRX", false, nullptr, {"/SILENTLY", "/S2", "/DIRX"}},
      // A GBK program name whose trail bytes are no blank or quote.
      {"\xB0\xB2\xD7\xB0.exe /S", true, nullptr, {}},
  };
  for (const auto& c : cases) {
    CommandSwitches s = ParseCommandSwitches(c.line);
    EXPECT_EQ(s.silent, c.silent) << c.line;
    EXPECT_EQ(s.destination.has_value(), c.destination != nullptr) << c.line;
    if (c.destination && s.destination) {
      EXPECT_EQ(*s.destination, c.destination) << c.line;
    }
    EXPECT_EQ(s.words, c.words) << c.line;
  }
}

// What package managers pass, as one line.
TEST(CommandSwitchesTest, ReadsAPackageManagersLine) {
  CommandSwitches s = ParseCommandSwitches(
      "\"C:\\Temp\\setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /DIR=\"C:\\Apps\\My App\" "
      "/LOG=\"C:\\Temp\\setup log.txt\"");
  EXPECT_TRUE(s.silent);
  EXPECT_TRUE(s.suppress_boxes);
  EXPECT_EQ(s.destination.value_or("(none)"), "C:\\Apps\\My App");
  EXPECT_EQ(s.log_file.value_or("(none)"), "C:\\Temp\\setup log.txt");
  EXPECT_TRUE(s.words.empty());
  EXPECT_FALSE(ParseCommandSwitches("setup.exe /S").log_file.has_value());
}

}  // namespace
}  // namespace quill
