// The Windows programs' switches: /S, /D= as the rest of the line, and the
// words left for the program.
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
      {"setup.exe /S /D=C:\\Program Files\\My App", true, "C:\\Program Files\\My App", {}},
      {"setup.exe /S /D=C:\\My App  ", true, "C:\\My App", {}},
      {"setup.exe /S /D=\"C:\\My App\"", true, "C:\\My App", {}},
      {"setup.exe /S \"/D=C:\\My App\"", true, "C:\\My App", {}},
      {"setup.exe /d=D:\\x", false, "D:\\x", {}},
      // /D= takes the rest of the line: a /S behind it is part of the folder.
      {"setup.exe /D=C:\\x /S", false, "C:\\x /S", {}},
      {"setup.exe /D=", false, "", {}},
      {"uninst.exe /FINISH 12 \"C:\\A B\\u.exe\" \"C:\\A B\"", false, nullptr,
       {"/FINISH", "12", "C:\\A B\\u.exe", "C:\\A B"}},
      {"setup.exe /SILENT /S2", false, nullptr, {"/SILENT", "/S2"}},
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

}  // namespace
}  // namespace quill
