// The host machine itself: how Windows paths map into the machine root, its
// well-known folders, and names that are no GBK text.
#include <fcntl.h>
#include <sys/stat.h>

#include "machine_fixture.h"
#include "support/scratch_machine.h"

namespace quill::testing {
namespace {

namespace fs = std::filesystem;

class PathTest : public MachineTest {};

TEST_F(PathTest, SetMachineRootLaysOutTheWellKnownFolders) {
  for (const char* folder : {"drive_c/Windows/System32", "drive_c/Program Files",
                             "drive_c/Users/quill/AppData/Roaming/Microsoft/Windows/Start Menu/Programs",
                             "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs", "drive_c/Users/quill/Desktop",
                             "drive_c/Users/quill/AppData/Local/Temp"}) {
    EXPECT_TRUE(fs::is_directory(root_ + "/" + folder)) << folder;
  }
  // Calling again keeps what is there.
  WritePosix(root_ + "/drive_c/Windows/keep.txt", "x");
  host::SetMachineRoot(root_);
  EXPECT_EQ(ReadPosix(root_ + "/drive_c/Windows/keep.txt"), "x");
}

TEST_F(PathTest, WellKnownFoldersAreTheMachinesOwn) {
  EXPECT_EQ(platform::WindowsDirectory(), "C:\\Windows");
  EXPECT_EQ(platform::SystemDirectory(), "C:\\Windows\\System32");
  EXPECT_EQ(platform::TempDirectory(), "C:\\Users\\quill\\AppData\\Local\\Temp\\");

  const std::string desktop = "C:\\Users\\quill\\Desktop";
  EXPECT_EQ(platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false), desktop);
  fs::remove_all(root_ + "/drive_c/Users/quill/Desktop");
  EXPECT_EQ(platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false), "");
  EXPECT_EQ(platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, true), desktop);
  EXPECT_TRUE(fs::is_directory(root_ + "/drive_c/Users/quill/Desktop"));

  fs::remove_all(root_ + "/drive_c/ProgramData");  // create makes every missing level
  EXPECT_EQ(platform::SpecialFolderPath(platform::SpecialFolder::kCommonPrograms, true),
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, false),
            "C:\\Users\\quill\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
}

TEST_F(PathTest, MapsWindowsPathsIntoTheRoot) {
  fs::create_directories(root_ + "/drive_c/Program Files/Quill");
  fs::create_directories(root_ + "/drive_d");
  fs::create_directories(root_ + "/unc/Server/Share");
  struct Case {
    const char* windows;
    const char* posix;
  } cases[] = {
      {"C:\\Windows", "/drive_c/Windows"},
      {"c:\\WINDOWS\\system32", "/drive_c/Windows/System32"},     // existing components in any case
      {"C:\\PROGRAM FILES\\quill\\New Dir\\a.TXT", "/drive_c/Program Files/Quill/New Dir/a.TXT"},
      {"D:\\x", "/drive_d/x"},
      {"d:x", "/drive_d/x"},                                        // drive-relative taken from the root
      {"E:\\", "/drive_e"},
      {"C:/Windows//System32\\\\", "/drive_c/Windows/System32"},    // either separator, repeats collapse
      {"Windows\\notepad.exe", "/drive_c/Windows/notepad.exe"},     // relative: taken from drive C
      {"\\Windows", "/drive_c/Windows"},
      {"C:\\Windows\\.\\System32\\..\\win.ini", "/drive_c/Windows/win.ini"},
      {"C:\\..\\..\\etc\\passwd", "/drive_c/etc/passwd"},           // ".." stops at the drive root
      {"..\\..\\x", "/drive_c/x"},
      {"C:\\a\\..\\..\\..\\b", "/drive_c/b"},
      {"\\\\server\\share\\dir\\f.txt", "/unc/Server/Share/dir/f.txt"},
      {"\\\\server\\share\\..\\..\\..\\x", "/unc/Server/Share/x"},  // nor above \\server\share
      {"\\\\..\\..\\etc", "/unc/etc"},
      {"1:\\x", "/drive_c/1:/x"},                                   // no drive letter: a plain name
  };
  for (const Case& c : cases) EXPECT_EQ(host::MapPath(c.windows), root_ + c.posix) << c.windows;
}

// The installer is a 32-bit program: a 64-bit machine has both program
// folders, and shows it SysWOW64 under the name System32, as WOW64 does.
TEST_F(PathTest, A64BitMachineRedirectsSystem32) {
  test::ScratchMachine machine("quill-64", host::MachineKind::kWindows64);
  const std::string root = machine.root();
  for (const char* folder : {"drive_c/Windows/System32", "drive_c/Windows/SysWOW64", "drive_c/Program Files/Common Files",
                             "drive_c/Program Files (x86)/Common Files"}) {
    EXPECT_TRUE(fs::is_directory(root + "/" + folder)) << folder;
  }
  struct Case {
    const char* windows;
    const char* posix;
  } cases[] = {
      {"C:\\Windows\\System32\\a.dll", "/drive_c/Windows/SysWOW64/a.dll"},
      {"c:\\windows\\SYSTEM32", "/drive_c/Windows/SysWOW64"},
      {"C:\\Windows\\..\\Windows\\System32\\drivers", "/drive_c/Windows/SysWOW64/drivers"},
      {"C:\\Windows\\SysWOW64\\b.dll", "/drive_c/Windows/SysWOW64/b.dll"},
      {"C:\\Windows\\System32x\\a.dll", "/drive_c/Windows/System32x/a.dll"},
      {"D:\\Windows\\System32", "/drive_d/Windows/System32"},
      {"C:\\Program Files\\App", "/drive_c/Program Files/App"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::MapPath(c.windows), root + c.posix) << c.windows;
  EXPECT_EQ(platform::SystemDirectory(), "C:\\Windows\\System32");
  WriteFile("C:\\Windows\\System32\\a.dll", "32-bit");
  EXPECT_EQ(ReadPosix(root + "/drive_c/Windows/SysWOW64/a.dll"), "32-bit");
  EXPECT_FALSE(fs::exists(root + "/drive_c/Windows/System32/a.dll"));
}

TEST_F(PathTest, NothingBehindAZeroByteCounts) {
  EXPECT_EQ(host::MapPath(std::string("C:\\a\0\\..\\..\\b", 13)), root_ + "/drive_c/a");
}

TEST_F(PathTest, GbkNamesBecomeUtf8OnDisk) {
  // "中文" in GBK and in UTF-8.
  EXPECT_EQ(host::MapPath("C:\\\xD6\xD0\xCE\xC4"), root_ + "/drive_c/\xE4\xB8\xAD\xE6\x96\x87");
  // 0x81 0x5C is one character whose trail byte is a backslash: no separator.
  EXPECT_EQ(host::MapPath("C:\\\x81\x5C.txt"), root_ + "/drive_c/\xE4\xB9\x97.txt");
}

TEST_F(PathTest, FullWidthLettersMatchWithoutRegardToCase) {
  // A folder named with a full-width upper-case A is found through the lower-case one.
  fs::create_directories(root_ + "/drive_c/\xEF\xBC\xA1");
  EXPECT_EQ(host::MapPath("C:\\\xA3\xE1\\f"), root_ + "/drive_c/\xEF\xBC\xA1/f");
}

TEST_F(PathTest, ExactNameWinsOverAnotherCase) {
  fs::create_directories(root_ + "/drive_c/Data");
  fs::create_directories(root_ + "/drive_c/data");
  EXPECT_EQ(host::MapPath("C:\\data"), root_ + "/drive_c/data");
  EXPECT_EQ(host::MapPath("C:\\Data"), root_ + "/drive_c/Data");
}

// Bytes that are no GBK text (a name on a foreign disk) come back unchanged
// through private-use characters.
TEST_F(PathTest, TextConversionRoundTripsEveryByte) {
  struct Case {
    std::string gbk, utf8;
  } cases[] = {
      {"\xFF", "\xEF\x9F\xBF"},            // not GBK: U+F7FF
      {"a\xD6", "a\xEF\x9F\x96"},          // a lead byte at the end
      {"\xD6\x20z", "\xEF\x9F\x96 z"},     // a lead byte before a blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::GbkToUtf8(c.gbk), c.utf8);
    EXPECT_EQ(platform::Utf8ToGbk(c.utf8), c.gbk);
  }
  // A character beyond the BMP is one '?' here; Windows gives one for each
  // of its two UTF-16 units.
  EXPECT_EQ(platform::Utf8ToGbk("x\xF0\x9F\x98\x80y"), "x?y");
}

TEST_F(PathTest, NamesThatAreNotGbkSurviveTheDiskAndBack) {
  std::string name = "bad\xFFname";
  ASSERT_TRUE(platform::CreateDirectory("C:\\" + name));
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListSubFolders("C:\\", names));
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  EXPECT_TRUE(platform::DirectoryExists("C:\\BAD\xFFNAME"));
}

// The folders walked last are remembered; what changes behind the machine's
// back is still seen: a folder removed and made again, with another case.
TEST_F(PathTest, FoldersChangedBehindTheMachinesBackAreSeen) {
  ASSERT_TRUE(platform::CreateDirectory("C:\\A"));
  ASSERT_TRUE(platform::CreateDirectory("C:\\A\\B"));
  platform::CreateFileExclusive("C:\\A\\B\\one.txt");
  EXPECT_TRUE(platform::FileExists("C:\\A\\B\\one.txt"));

  fs::remove_all(root_ + "/drive_c/A");
  EXPECT_FALSE(platform::FileExists("C:\\A\\B\\one.txt"));
  EXPECT_FALSE(platform::DirectoryExists("C:\\A\\B"));
  fs::create_directories(root_ + "/drive_c/a/b");
  WritePosix(root_ + "/drive_c/a/b/two.txt", "2");
  EXPECT_TRUE(platform::FileExists("C:\\A\\B\\two.txt"));
  EXPECT_EQ(host::MapPath("C:\\A\\B\\two.txt"), root_ + "/drive_c/a/b/two.txt");

  // A new file is looked up twice in a row (deleted, then created); the
  // second lookup reuses the first one's miss only while the folder is
  // unchanged. A name written meanwhile, in another case, is found. (The
  // folder's time is set explicitly: a clock as coarse as some kernels'
  // could give it the time it had.)
  EXPECT_FALSE(platform::DeleteFile("C:\\A\\B\\three.txt"));
  WritePosix(root_ + "/drive_c/a/b/THREE.txt", "3");
  const timespec long_ago[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root_ + "/drive_c/a/b").c_str(), long_ago, 0), 0);
  EXPECT_TRUE(platform::FileExists("C:\\A\\B\\three.txt"));
  EXPECT_EQ(host::MapPath("C:\\A\\B\\three.txt"), root_ + "/drive_c/a/b/THREE.txt");
  // Missing twice in a row stays missing; made, it is there.
  EXPECT_FALSE(platform::DeleteFile("C:\\A\\B\\four.txt"));
  EXPECT_FALSE(platform::FileExists("C:\\A\\B\\four.txt"));
  WriteFile("C:\\A\\B\\four.txt", "4");
  EXPECT_TRUE(platform::FileExists("C:\\A\\B\\FOUR.TXT"));

  // A new machine root forgets the old machine's folders.
  test::ScratchMachine other("quill-other");
  EXPECT_FALSE(platform::FileExists("C:\\A\\B\\two.txt"));
  host::SetMachineRoot(root_);
  EXPECT_TRUE(platform::FileExists("C:\\A\\B\\two.txt"));
}

// Windows paths reach 32,767 characters, far beyond the host's PATH_MAX: the
// machine walks them folder by folder.
TEST_F(PathTest, PathsLongerThanTheHostsLimitWork) {
  std::string folder = "C:";
  for (int level = 0; level < 3000; ++level) {
    folder += "\\d";
    ASSERT_TRUE(platform::CreateDirectory(folder)) << level;
  }
  ASSERT_GT(host::MapPath(folder).size(), 4096u);
  auto file = platform::CreateFileExclusive(folder + "\\deep.txt");
  file->WriteBuffer("bottom", 6);
  file.reset();
  EXPECT_TRUE(platform::FileExists(folder + "\\DEEP.TXT"));
  EXPECT_TRUE(platform::DirectoryExists(folder));
  EXPECT_TRUE(platform::ReplaceFile(folder + "\\deep.txt", "C:\\d\\top.txt"));
  char bytes[6];
  platform::OpenFileShared("C:\\d\\top.txt")->ReadBuffer(bytes, 6);
  EXPECT_EQ(std::string(bytes, 6), "bottom");
  EXPECT_FALSE(platform::FileExists(folder + "\\deep.txt"));
}

}  // namespace
}  // namespace quill::testing
