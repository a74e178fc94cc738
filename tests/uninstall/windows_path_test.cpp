// Windows paths as the uninstaller compares them: one spelling for the many
// a log may hold, and where a path lies relative to a folder.
#include <gtest/gtest.h>

#include "uninstall/windows_path.h"

namespace quill::windows_path {
namespace {

TEST(WindowsPathTest, NormalizeGivesOneSpelling) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\App\\INSTALL.LOG", "C:\\App\\INSTALL.LOG"},
      {"C:\\App\\\\INSTALL.LOG", "C:\\App\\INSTALL.LOG"},  // a destination typed with a trailing '\'
      {"C:/App/", "C:\\App"},
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
      {"\\\\srv\\share\\\\x\\", "\\\\srv\\share\\x"},
      {"", ""},
      // 0x5C as the trail byte of a GBK character is no separator.
      {"C:\\\x95\x5C\\a", "C:\\\x95\x5C\\a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Normalize(c.in), c.out) << c.in;
  EXPECT_TRUE(Same("c:\\program files\\APP", "C:/Program Files//app\\"));
  EXPECT_FALSE(Same("C:\\App", "C:\\App2"));
}

TEST(WindowsPathTest, WhereAPathLies) {
  EXPECT_TRUE(IsInside("C:\\App\\bin\\a.exe", "C:\\App"));
  EXPECT_TRUE(IsInside("c:\\app\\a.exe", "C:\\App\\"));
  EXPECT_FALSE(IsInside("C:\\App", "C:\\App"));
  EXPECT_FALSE(IsInside("C:\\App2\\a.exe", "C:\\App"));
  EXPECT_FALSE(IsInside("D:\\App\\a.exe", "C:\\App"));
  EXPECT_TRUE(IsInside("C:\\a", "C:\\"));

  EXPECT_EQ(Parent("C:\\App\\bin\\a.exe"), "C:\\App\\bin");
  EXPECT_EQ(Parent("C:\\App"), "C:\\");
  EXPECT_EQ(Parent("C:\\"), "");
  EXPECT_EQ(Parent("\\\\srv\\share\\x"), "\\\\srv\\share");
  EXPECT_EQ(Parent("\\\\srv\\share"), "");
  EXPECT_EQ(Parent("a.txt"), "");

  for (const char* root : {"C:", "C:\\", "\\\\srv\\share", "\\\\srv\\share\\"}) EXPECT_TRUE(IsVolumeRoot(root)) << root;
  EXPECT_FALSE(IsVolumeRoot("C:\\Windows"));
  EXPECT_EQ(Depth("C:\\"), 0);
  EXPECT_EQ(Depth("C:\\a\\b"), 2);
  EXPECT_EQ(Depth("\\\\srv\\share\\a"), 1);

  for (const char* full : {"C:\\a", "\\\\srv\\share\\a"}) EXPECT_TRUE(IsFullPath(full)) << full;
  for (const char* relative : {"a.txt", "bin\\a.exe", "C:a.txt", "\\a.txt", ""})
    EXPECT_FALSE(IsFullPath(relative)) << relative;
}

// A set matches paths as Same does, whatever order they come in.
TEST(WindowsPathTest, PathSetHoldsEachPathOnce) {
  PathSet set;
  EXPECT_TRUE(set.Insert("C:\\App\\b.dll"));
  EXPECT_TRUE(set.Insert("C:\\App\\a.exe"));
  EXPECT_TRUE(set.Insert("C:\\App\\\xB0\xA1.txt"));  // GBK: a trail byte after the lead
  for (const char* same : {"c:/app/A.EXE", "C:\\App\\\\b.dll", "C:\\APP\\\xB0\xA1.TXT"}) {
    EXPECT_FALSE(set.Insert(same)) << same;
    EXPECT_TRUE(set.Contains(same)) << same;
  }
  for (const char* other : {"C:\\App\\a.ex", "D:\\App\\a.exe", "C:\\App"}) EXPECT_FALSE(set.Contains(other)) << other;
}

}  // namespace
}  // namespace quill::windows_path
