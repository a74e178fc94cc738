// Path, system and file macros, resolved against a fresh host machine whose
// Program Files folder is set to a known value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "script/folders.h"
#include "script/install_script.h"
#include "script/system_macros.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

constexpr char kProgramFiles[] = "C:\\PF";

class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto key = platform::OpenRegistryKey(platform::RootKey::kLocalMachine,
                                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                         platform::RegAccess::kFull, true);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("ProgramFilesDir", kProgramFiles));

    const char* const entries[][2] = {
        {"%PDEST%", "%PROGRAMFILES%\\Demo"},
        {"%HDEST%", "%PDEST%\\Help"},
        {"%SYSNAME%", "%A%"},
        {"%A%", "x"},
        {"%TWICE%", "%A%-%A%"},
        {"%DESK%", "%DESKTOP%"},
        {"%startup%", "lower"},
        {"%PCT%", "50%"},
        {"%Q%", "boom"},
        {"%RAW%", "C:\\$1\\\\x$&"},
        {"%EMPTY%", ""},
    };
    for (const auto& entry : entries) script_.AddPathEntry(entry[0], entry[1]);
  }

  void AddFile(const char* key, const char* folder, const char* target) {
    script_.AddFileEntry(key, "X,\"s\",\"t\",0,0,a,b,c,0,0,0");
    FileRecord& record = script_.mutable_file(script_.file_count() - 1);
    record.folder = folder;
    record.target_name = target;
  }

  test::ScratchMachine machine_{"quill-macros"};
  InstallScript script_;
};

struct TwoSteps {
  const char* text;
  const char* after_path;    // ExpandPathMacros(text)
  const char* after_system;  // ExpandSystemMacros of that
};

TEST_F(MacrosTest, TwoStepExpansion) {
  const TwoSteps cases[] = {
      // nothing that is a macro
      {"plain text", "plain text", "plain text"},
      {"", "", ""},
      {"100% sure", "100% sure", "100% sure"},
      {"%A B%", "%A B%", "%A B%"},
      {"%%", "%%", "%%"},
      // path entries, through any depth; a value's system macro waits for step two
      {"%PDEST%", "%PROGRAMFILES%\\Demo", "C:\\PF\\Demo"},
      {"%HDEST%", "%PROGRAMFILES%\\Demo\\Help", "C:\\PF\\Demo\\Help"},
      {"%a%", "x", "x"},
      // only the first macro of a text counts, in each step
      {"%PDEST%\\%A%", "%PROGRAMFILES%\\Demo\\%A%", "C:\\PF\\Demo\\%A%"},
      {"%PROGRAMFILES%\\%PDEST%", "%PROGRAMFILES%\\%PDEST%", "C:\\PF\\%PDEST%"},
      {"%WINDOWS%\\%SYSTEM32%", "%WINDOWS%\\%SYSTEM32%", "C:\\Windows\\%SYSTEM32%"},
      // every occurrence of the first macro is replaced
      {"%A%\\%A%", "x\\x", "x\\x"},
      {"%TWICE%", "x-x", "x-x"},
      // macros without a value stay
      {"%NULL%", "%NULL%", "%NULL%"},
      {"a\\%NULL%\\b", "a\\%NULL%\\b", "a\\%NULL%\\b"},
      {"%DESTKTOP%", "%DESTKTOP%", "%DESTKTOP%"},
      {"%DESTKTOP%\\x", "%DESTKTOP%\\x", "%DESTKTOP%\\x"},
      {"%DESKTOP%", "%DESKTOP%", "%DESKTOP%"},
      {"%DESK%", "%DESKTOP%", "%DESKTOP%"},
      {"%EMPTY%\\x", "%EMPTY%\\x", "%EMPTY%\\x"},
      {"%UNKNOWN%", "%UNKNOWN%", "%UNKNOWN%"},
      // system macro names count only in upper case
      {"%startup%", "lower", "lower"},
      {"%windows%", "%windows%", "%windows%"},
      // the system name alone is expanded; inside a longer text it goes in raw
      {"%SYSNAME%", "x", "x"},
      {"C:\\%SYSNAME%", "C:\\%A%", "C:\\%A%"},
      // values go in byte for byte, and what they bring is not searched again
      {"%RAW%\\y", "C:\\$1\\\\x$&\\y", "C:\\$1\\\\x$&\\y"},
      {"%PCT%Q%", "50%Q%", "50%Q%"},
      {"%PCT%%PCT%", "50%50%", "50%50%"},
  };
  for (const TwoSteps& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = script_.ExpandPathMacros(c.text);
    EXPECT_EQ(path, c.after_path);
    EXPECT_EQ(ExpandSystemMacros(path), c.after_system);
  }
}

TEST_F(MacrosTest, SystemMacroValues) {
  EXPECT_EQ(SystemMacroValue("%PROGRAMFILES%"), kProgramFiles);
  EXPECT_EQ(SystemMacroValue("%WINDOWS%"), WindowsFolder());
  EXPECT_EQ(SystemMacroValue("%SYSTEM32%"), SystemFolder());
  EXPECT_EQ(SystemMacroValue("%STARTUP%"), ProgramsFolder());
  EXPECT_FALSE(ProgramsFolder().empty());
  EXPECT_EQ(SystemMacroValue("%DESTKTOP%"), "");
  EXPECT_EQ(SystemMacroValue("%NULL%"), "");
  EXPECT_EQ(SystemMacroValue("%PDEST%"), "%PDEST%");
  EXPECT_EQ(SystemMacroValue("%windows%"), "%windows%");

  for (const char* name : {"%PROGRAMFILES%", "%WINDOWS%", "%SYSTEM32%", "%STARTUP%",
                           "%DESTKTOP%", "%NULL%", "%PROGRAMFILES64%", "%COMMONFILES64%"}) {
    EXPECT_TRUE(IsSystemMacro(name)) << name;
  }
  for (const char* text : {"%DESKTOP%", "%windows%", "%WINDOWS%\\x", " %NULL%", "", "%COMMONFILES%",
                           "%ProgramFiles64%"}) {
    EXPECT_FALSE(IsSystemMacro(text)) << text;
  }
}

TEST(FirstMacro, LeftmostPercentNamePercent) {
  const std::string long_name(5000, 'x');
  struct Case {
    std::string text;
    bool found;
    size_t pos, len;
  } cases[] = {
      {"", false, 0, 0},
      {"%", false, 0, 0},
      {"%%", false, 0, 0},
      {"%%%", false, 0, 0},
      {"%_%", true, 0, 3},
      {"%A%", true, 0, 3},
      {"a%%B_1%c%D%", true, 2, 5},          // "%%" opens nothing; the second '%' does
      {"%a-b% %", false, 0, 0},             // '-' is no name byte
      {"%PDEST", false, 0, 0},              // unterminated
      {"x%PDEST%\\%HDEST%", true, 1, 7},
      {"x%PDEST%%HDEST%", true, 1, 7},      // the closing sign opens nothing more
      {"\x81" "A%B%", true, 2, 3},          // a character whose trail byte is a letter, before the sign
      {"%\x81" "A%", false, 0, 0},          // ... and between the signs: the lead byte ends the name
      {"%\xD6\xD0%", false, 0, 0},           // a GBK character between the signs
      {"\xD6%A%", true, 1, 3},               // a lead byte before the sign
      {"\xB0%A%", true, 1, 3},
      {"%A%\xD6\xD0", true, 0, 3},            // a character right behind
      {"%A\x81%B%", true, 3, 3},             // a lead byte inside ends the name
      {"\x81%\x81%A%", true, 3, 3},           // '%' behind a lead byte opens a macro all the same
      {"%" + long_name, false, 0, 0},
      {"%" + long_name + "%", true, 0, long_name.size() + 2},
      {long_name + "%a%", true, long_name.size(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    size_t pos = 99, len = 99;
    ASSERT_EQ(FindFirstMacro(c.text, pos, len), c.found);
    if (!c.found) continue;
    EXPECT_EQ(pos, c.pos);
    EXPECT_EQ(len, c.len);
  }
}

TEST_F(MacrosTest, ReplaceAll) {
  EXPECT_EQ(ReplaceAll("%M%%M%M%", "%M%", "1"), "11M%");
  EXPECT_EQ(ReplaceAll("%M%", "%M%", "%M%%M%"), "%M%%M%");
  EXPECT_EQ(ReplaceAll("none", "%M%", "1"), "none");
}

TEST_F(MacrosTest, PathMacroThatLeadsBackToItselfIsAnError) {
  script_.AddPathEntry("%SELF%", "%SELF%\\x");
  script_.AddPathEntry("%L1%", "%L2%\\a");
  script_.AddPathEntry("%L2%", "%L3%");
  script_.AddPathEntry("%L3%", "%l1%\\b");
  script_.AddPathEntry("%LOOPSYS%", "%SYSNAME2%");
  script_.AddPathEntry("%SYSNAME2%", "%LOOPSYS%");

  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"%SELF%", "Path macro %SELF% expands into itself"},
      {"pre\\%SELF%", "Path macro %SELF% expands into itself"},
      {"%L1%", "Path macro %l1% expands into itself"},
      {"%L2%\\z", "Path macro %L2% expands into itself"},
      {"%LOOPSYS%", "Path macro %LOOPSYS% expands into itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(test::ErrorOf([&] { script_.ExpandPathMacros(c.text); }), c.message);
  }
  // Entries that are reached twice without a loop are no error.
  EXPECT_EQ(script_.ExpandPathMacros("%TWICE%"), "x-x");
}

TEST_F(MacrosTest, ExpansionLongerThanTheLongestPathIsAnError) {
  // Ten copies nested over eight levels: a script under 1 KB that would ask
  // for 10^8 characters.
  for (int level = 1; level < 8; ++level) {
    std::string copies;
    for (int i = 0; i < 10; ++i) copies += "%N" + std::to_string(level + 1) + "%";
    script_.AddPathEntry("%N" + std::to_string(level) + "%", copies);
  }
  script_.AddPathEntry("%N8%", "0123456789");
  // 32767 characters exactly is the limit: 1 + 32766 copies of a 1-character value.
  script_.AddPathEntry("%ONE%", "1");
  script_.AddPathEntry("%BIG%", std::string(30000, 'b'));
  const std::string at_limit = "%ONE%" + [] {
    std::string s;
    for (int i = 0; i < 32766; ++i) s += "%ONE%";
    return s;
  }();

  EXPECT_EQ(script_.ExpandPathMacros(at_limit), std::string(32767, '1'));
  EXPECT_EQ(script_.ExpandPathMacros("%N7%"), [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "0123456789";
    return s;
  }());
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"%N1%", "Path macro %N5% expands to more than 32767 characters"},
      {"C:\\%N1%", "Path macro %N5% expands to more than 32767 characters"},
      {at_limit + "x", "Path macro %ONE% expands to more than 32767 characters"},
      {"%BIG%%BIG%", "Path macro %BIG% expands to more than 32767 characters"},
      {"%SYSNAME%" + std::string(32767, 's'), "Path macro %SYSNAME% expands to more than 32767 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(test::ErrorOf([&] { script_.ExpandPathMacros(c.text); }), c.message);
  }
  // System macros are bounded the same way.
  const size_t fits = 32767 / WindowsFolder().size();
  std::string many;
  for (size_t i = 0; i < fits; ++i) many += "%WINDOWS%";
  EXPECT_EQ(ExpandSystemMacros(many).size(), fits * WindowsFolder().size());
  EXPECT_EQ(test::ErrorOf([&] { ExpandSystemMacros(many + "%WINDOWS%"); }),
            "System macro %WINDOWS% expands to more than 32767 characters");
}

TEST_F(MacrosTest, ResolveFileMacro) {
  AddFile("FILE16", "%PDEST%\\bin", "a.exe");
  AddFile("FILE16", "%WINDOWS%", "second.exe");
  AddFile("FILE2", "%SYSTEM32%", "c.dll");
  AddFile("FILE3", "%HDEST%", "\xB0\xEF\xD6\xFA.chm");  // a GBK name

  const struct {
    const char* text;
    std::string path;
  } cases[] = {
      {"%FILE16%", "C:\\PF\\Demo\\bin\\a.exe"},  // the first of two records
      {"%FILE2%", SystemFolder() + "\\c.dll"},
      {"%FILE3%", "C:\\PF\\Demo\\Help\\\xB0\xEF\xD6\xFA.chm"},
      {"%file16%", ""},
      {" %FILE16%", ""},
      {"%FILE16%\\x", ""},
      {"FILE16", ""},
      {"%FILE99%", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(script_.ResolveFileMacro(c.text), c.path);
  }
}

}  // namespace
}  // namespace quill
