#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "base/error.h"
#include "machine_fixture.h"
#include "support/error_message.h"

namespace quill::testing {
namespace {

namespace fs = std::filesystem;
using quill::SeekOrigin;
using test::ErrorOf;

class FilesTest : public MachineTest {
 protected:
  void MakeReadOnly(const std::string& windows_path) { ::chmod(host::MapPath(windows_path).c_str(), 0444); }
};

TEST_F(FilesTest, CreateWriteSeekAndReadBack) {
  {
    auto s = platform::CreateFileExclusive("C:\\Data.bin");
    s->WriteBuffer("hello world", 11);
    EXPECT_EQ(s->Size(), 11);
    EXPECT_EQ(s->Seek(6, SeekOrigin::kBegin), 6);
    char buf[5];
    s->ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(s->Seek(-5, SeekOrigin::kEnd), 6);
  }
  auto r = platform::OpenFileShared("c:\\DATA.BIN");
  EXPECT_EQ(r->Size(), 11);
  char buf[32];
  EXPECT_EQ(r->Read(buf, sizeof buf), 11u);
  EXPECT_EQ(r->Read(buf, sizeof buf), 0u);  // end of file
  EXPECT_THROW(r->WriteBuffer("x", 1), Error);  // opened for reading only
  // Creating again truncates; the name on disk keeps its first spelling.
  platform::CreateFileExclusive("C:\\data.bin");
  EXPECT_EQ(fs::file_size(root_ + "/drive_c/Data.bin"), 0u);
  EXPECT_FALSE(fs::exists(root_ + "/drive_c/data.bin"));
}

TEST_F(FilesTest, PositionsBeyondFourGigabytes) {
  auto s = platform::CreateFileExclusive("C:\\sparse.bin");
  const int64_t far = (int64_t{5} << 30) + 3;
  EXPECT_EQ(s->Seek(far, SeekOrigin::kBegin), far);
  s->WriteBuffer("z", 1);
  EXPECT_EQ(s->Size(), far + 1);
  EXPECT_EQ(s->Position(), far + 1);
}

TEST_F(FilesTest, FailuresCarryTheWindowsPath) {
  fs::create_directories(root_ + "/drive_c/Folder");
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[] { platform::OpenFileShared("C:\\missing.txt"); }, "Cannot open file C:\\missing.txt"},
      {[] { platform::OpenFileShared("C:\\Folder"); }, "Cannot open file C:\\Folder"},
      {[] { platform::CreateFileExclusive("C:\\no\\such\\dir\\f.txt"); }, "Cannot create file C:\\no\\such\\dir\\f.txt"},
      {[] { platform::CreateFileExclusive("C:\\Folder"); }, "Cannot create file C:\\Folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message);
}

TEST_F(FilesTest, ReadOnlyFilesAreNeitherDeletedNorCreatedOver) {
  WriteFile("C:\\locked.txt", "keep");
  MakeReadOnly("C:\\locked.txt");
  WriteFile("C:\\other.txt", "new");
  EXPECT_FALSE(platform::DeleteFile("C:\\LOCKED.txt"));
  EXPECT_EQ(ErrorOf([] { platform::CreateFileExclusive("C:\\locked.txt"); }), "Cannot create file C:\\locked.txt");
  EXPECT_FALSE(platform::ReplaceFile("C:\\other.txt", "C:\\locked.txt"));
  EXPECT_EQ(ReadPosix(root_ + "/drive_c/locked.txt"), "keep");
  // It can still be read.
  EXPECT_EQ(platform::OpenFileShared("C:\\locked.txt")->Size(), 4);
}

TEST_F(FilesTest, ExistsDeleteAndFolders) {
  WriteFile("C:\\f.txt", "x");
  EXPECT_TRUE(platform::FileExists("C:\\F.TXT"));
  EXPECT_FALSE(platform::DirectoryExists("C:\\f.txt"));
  EXPECT_TRUE(platform::DirectoryExists("C:\\windows"));
  EXPECT_FALSE(platform::FileExists("C:\\Windows"));
  EXPECT_FALSE(platform::DeleteFile("C:\\Windows"));  // folders are no files
  EXPECT_TRUE(platform::DeleteFile("C:\\f.txt"));
  EXPECT_FALSE(platform::DeleteFile("C:\\f.txt"));

  EXPECT_TRUE(platform::CreateDirectory("C:\\New"));
  EXPECT_FALSE(platform::CreateDirectory("C:\\NEW"));         // exists, in another case
  EXPECT_FALSE(platform::CreateDirectory("C:\\a\\b"));        // one level only
  EXPECT_TRUE(platform::CreateDirectory("C:\\new\\Sub"));
  EXPECT_TRUE(fs::is_directory(root_ + "/drive_c/New/Sub"));
}

TEST_F(FilesTest, ReplaceFileMovesOverTheTarget) {
  WriteFile("C:\\new.tmp", "new");
  WriteFile("C:\\Log.dat", "old");
  EXPECT_TRUE(platform::ReplaceFile("C:\\new.tmp", "C:\\LOG.DAT"));
  EXPECT_FALSE(platform::FileExists("C:\\new.tmp"));
  EXPECT_EQ(ReadPosix(root_ + "/drive_c/Log.dat"), "new");
  EXPECT_FALSE(platform::ReplaceFile("C:\\new.tmp", "C:\\Log.dat"));  // source gone
}

TEST_F(FilesTest, ListSubFoldersGivesFoldersOnlyInGbk) {
  fs::create_directories(root_ + "/drive_c/Top/\xE4\xB8\xAD\xE6\x96\x87");
  fs::create_directories(root_ + "/drive_c/Top/.hidden");
  WritePosix(root_ + "/drive_c/Top/file.txt", "x");
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(platform::ListSubFolders("C:\\top\\", names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "\xD6\xD0\xCE\xC4"}));
  EXPECT_FALSE(platform::ListSubFolders("C:\\missing", names));
}

TEST_F(FilesTest, FreeDiskSpace) {
  EXPECT_GT(platform::FreeDiskSpace("C:\\"), 0);
  EXPECT_GT(platform::FreeDiskSpace("c:"), 0);
  EXPECT_EQ(platform::FreeDiskSpace("Q:\\"), -1);  // no such drive folder
  EXPECT_EQ(platform::FreeDiskSpace("\\\\server\\share\\"), -1);
  EXPECT_EQ(platform::FreeDiskSpace(""), -1);
}

TEST_F(FilesTest, WellKnownFolders) {
  EXPECT_EQ(platform::WindowsDirectory(), "C:\\Windows");
  EXPECT_EQ(platform::SystemDirectory(), "C:\\Windows\\System32");
  EXPECT_EQ(platform::TempDirectory(), "C:\\Users\\quill\\AppData\\Local\\Temp\\");
  EXPECT_TRUE(platform::DirectoryExists(platform::TempDirectory()));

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

TEST_F(FilesTest, TempFileNameWithAGivenNumberOnlyFormsTheName) {
  struct Case {
    std::string folder, prefix;
    unsigned unique;
    std::string name;
  } cases[] = {
      {"C:\\Temp\\", "~OLH", 0x1A2B, "C:\\Temp\\~OL1A2B.tmp"},
      {"C:\\Temp", "ab", 10, "C:\\Temp\\abA.tmp"},           // separator added, short prefix
      {"C:\\Temp", "", 0x12345, "C:\\Temp\\2345.tmp"},       // low 16 bits only
      {"C:\\T", "\xD6\xD0\xCE\xC4xyz", 1, "C:\\T\\\xD6\xD0\xCE\xC4x1.tmp"},  // three characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(platform::TempFileName(c.folder, c.prefix, c.unique), c.name);
  EXPECT_FALSE(platform::FileExists("C:\\Temp\\~OL1A2B.tmp"));
}

TEST_F(FilesTest, TempFileNamePicksAFreeNumberAndMakesTheFile) {
  const std::string temp = platform::TempDirectory();
  std::vector<std::string> made;
  for (int i = 0; i < 20; ++i) {
    std::string name = platform::TempFileName(temp, "~OLH", 0);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(name.rfind(temp + "~OL", 0), 0u) << name;
    std::string number = name.substr(temp.size() + 3, name.size() - temp.size() - 3 - 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(number.size() >= 1 && number.size() <= 4 && number[0] != '0') << name;
    EXPECT_EQ(number.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_TRUE(platform::FileExists(name));
    EXPECT_EQ(platform::OpenFileShared(name)->Size(), 0);
    made.push_back(name);
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  EXPECT_EQ(platform::TempFileName("C:\\no\\such\\folder", "~OLH", 0), "");
  EXPECT_EQ(platform::TempFileName("C:\\" + std::string(250, 'a'), "~OLH", 0), "");  // longer than MAX_PATH - 14
}

}  // namespace
}  // namespace quill::testing
