#include "base/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace quill::gbk {
namespace {

// "中文" in GBK; 0xD6 0xD0 and 0xCE 0xC4. "\xD5\x5C" is a character whose
// trail byte equals '\\', "\x81\x3A" one whose trail byte equals ':' is not
// valid (trail bytes start at 0x40), so 0x5C is the case that matters.
const std::string kTrailBackslash = "\xD5\x5C";  // trail byte 0x5C

TEST(GbkScan, TrailBytesAreNeverDelimiters) {
  struct Case {
    std::string text;
    size_t last;
  } cases[] = {
      {"C:\\a\\b", 4},
      {"C:" + kTrailBackslash, 1},
      {"C:\\" + kTrailBackslash, 2},
      {kTrailBackslash + kTrailBackslash, std::string::npos},
      {"abc", std::string::npos},
      {"", std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(LastDelimiter(c.text, "\\:"), c.last) << c.text;
}

TEST(GbkScan, LoneLeadByteAtTheEndIsACharacterOfItsOwn) {
  EXPECT_EQ(CharLength("a\xD6", 1), 1u);
  EXPECT_EQ(LastDelimiter("\\\xD6", "\\"), 0u);
}

TEST(GbkCompare, FoldsLettersButNotTrailBytes) {
  EXPECT_TRUE(SameText("%PDEST%", "%pdest%"));
  EXPECT_TRUE(SameText("\xA3\xC1", "\xA3\xE1"));  // full-width A and a
  EXPECT_TRUE(SameText("\xA6\xA1", "\xA6\xC1"));  // Greek Alpha and alpha
  // Two different characters whose trail bytes are 'A' and 'a'.
  EXPECT_FALSE(SameText("\x81\x41", "\x81\x61"));
  EXPECT_FALSE(SameText("ab", "abc"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_TRUE(SameTextAscii("Paths", "PATHS"));
  EXPECT_FALSE(SameTextAscii("\xA3\xC1", "\xA3\xE1"));
}

TEST(GbkPaths, FileNameParts) {
  struct Case {
    std::string path, file_path, file_name, file_dir;
  } cases[] = {
      {"C:\\D\\a.exe", "C:\\D\\", "a.exe", "C:\\D"},
      {"C:\\a.exe", "C:\\", "a.exe", "C:\\"},
      {"a.exe", "", "a.exe", ""},
      {"C:a.exe", "C:", "a.exe", "C:"},
      {"C:\\D\\\\a.exe", "C:\\D\\\\", "a.exe", "C:\\D\\\\"},
      {"C:\\\xD6\xD0" + kTrailBackslash + "\\x", "C:\\\xD6\xD0" + kTrailBackslash + "\\", "x",
       "C:\\\xD6\xD0" + kTrailBackslash},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.file_path) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.file_name) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.file_dir) << c.path;
  }
}

TEST(GbkPaths, ChangeFileExt) {
  EXPECT_EQ(ChangeFileExt("C:\\D\\Main.exe", ".ICO"), "C:\\D\\Main.ICO");
  EXPECT_EQ(ChangeFileExt("C:\\D\\Main", ".ICO"), "C:\\D\\Main.ICO");
  EXPECT_EQ(ChangeFileExt("C:\\D.x\\Main", ".lnk"), "C:\\D.x\\Main.lnk");
  EXPECT_EQ(ChangeFileExt("", ".ICO"), ".ICO");
  EXPECT_EQ(ChangeFileExt("a.b.c", ".lnk"), "a.b.lnk");
}

}  // namespace
}  // namespace quill::gbk
