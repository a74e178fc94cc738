// Files, folders and temporary names: the contract both platforms keep.
#include <algorithm>
#include <functional>

#include "base/error.h"
#include "base/gbk.h"
#include "platform_fixture.h"
#include "support/error_message.h"

namespace quill::test {
namespace {

using quill::SeekOrigin;
using Names = std::vector<std::string>;

class FilesTest : public PlatformTest {};

TEST_F(FilesTest, CreateWriteSeekAndReadBack) {
  const std::string file = dir_ / "Data.bin";
  {
    auto s = platform::CreateFileExclusive(file);
    s->WriteBuffer("hello world", 11);
    EXPECT_EQ(s->Size(), 11);
    EXPECT_EQ(s->Seek(6, SeekOrigin::kBegin), 6);
    char buf[5];
    s->ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(s->Seek(-5, SeekOrigin::kEnd), 6);
  }
  {
    auto r = platform::OpenFileShared(dir_ / "DATA.BIN");  // names match without regard to case
    EXPECT_EQ(r->Size(), 11);
    char buf[32];
    EXPECT_EQ(r->Read(buf, sizeof buf), 11u);
    EXPECT_EQ(r->Read(buf, sizeof buf), 0u);      // end of file
    EXPECT_THROW(r->WriteBuffer("x", 1), Error);  // opened for reading only
  }
  // Creating again truncates; the name on disk keeps its first spelling.
  platform::CreateFileExclusive(dir_ / "data.bin");
  EXPECT_EQ(NamesIn(dir_.path()), Names{"Data.bin"});
  EXPECT_EQ(platform::OpenFileShared(file)->Size(), 0);
}

// Sizes and positions are 64-bit on both sides, the 32-bit stub's included.
TEST_F(FilesTest, PositionsBeyondFourGigabytes) {
  auto s = platform::CreateFileExclusive(dir_ / "sparse.bin");
  const int64_t far = (int64_t{5} << 30) + 3;
  EXPECT_EQ(s->Seek(far, SeekOrigin::kBegin), far);
  s->WriteBuffer("z", 1);
  EXPECT_EQ(s->Size(), far + 1);
  EXPECT_EQ(s->Position(), far + 1);
}

TEST_F(FilesTest, FailuresCarryTheWindowsPath) {
  ASSERT_TRUE(platform::CreateDirectory(dir_ / "Folder"));
  const std::string missing = dir_ / (kCeShi + "\\none.bin");
  const std::string folder = dir_ / "Folder";
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { platform::OpenFileShared(dir_ / "missing.txt"); }, "Cannot open file " + dir_ / "missing.txt"},
      {[&] { platform::OpenFileShared(folder); }, "Cannot open file " + folder},
      {[&] { platform::OpenFileShared(missing); }, "Cannot open file " + missing},
      {[&] { platform::CreateFileExclusive(missing); }, "Cannot create file " + missing},
      {[&] { platform::CreateFileExclusive(folder); }, "Cannot create file " + folder},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message);
}

// Nor are they created over or replaced (host_files_test.cpp): Windows
// refuses that too, but the Wine here runs as its namespace's root, whose
// writes no permission bit stops.
TEST_F(FilesTest, ReadOnlyFilesAreNotDeleted) {
  const std::string locked = dir_ / "locked.txt";
  WriteBytes(locked, "keep");
  MakeReadOnly(locked);
  EXPECT_FALSE(platform::DeleteFile(dir_ / "LOCKED.txt"));
  EXPECT_EQ(ReadBytes(locked), "keep");  // it can still be read
}

TEST_F(FilesTest, ExistsDeleteAndFolders) {
  WriteBytes(dir_ / "f.txt", "x");
  EXPECT_TRUE(platform::FileExists(dir_ / "F.TXT"));
  EXPECT_FALSE(platform::DirectoryExists(dir_ / "f.txt"));
  EXPECT_TRUE(platform::DirectoryExists(platform::WindowsDirectory()));
  EXPECT_FALSE(platform::FileExists(platform::WindowsDirectory()));
  EXPECT_TRUE(platform::DeleteFile(dir_ / "f.txt"));
  EXPECT_FALSE(platform::DeleteFile(dir_ / "f.txt"));

  EXPECT_TRUE(platform::CreateDirectory(dir_ / "New"));
  EXPECT_FALSE(platform::DeleteFile(dir_ / "New"));           // folders are no files
  EXPECT_FALSE(platform::CreateDirectory(dir_ / "NEW"));      // exists, in another case
  EXPECT_FALSE(platform::CreateDirectory(dir_ / "a\\b"));     // one level only
  EXPECT_TRUE(platform::CreateDirectory(dir_ / "new\\Sub"));
  EXPECT_TRUE(platform::CreateDirectory(dir_ / kZhongWen));
  EXPECT_TRUE(platform::DirectoryExists(dir_ / kZhongWen));
  EXPECT_FALSE(platform::FileExists(dir_ / kZhongWen));
  EXPECT_EQ(NamesIn(dir_.path()), (Names{"New", kZhongWen}));
  EXPECT_EQ(NamesIn(dir_ / "New"), Names{"Sub"});
}

TEST_F(FilesTest, EmptyFoldersGoAndFullOnesStay) {
  const std::string sub = dir_ / kZhongWen;
  ASSERT_TRUE(platform::CreateDirectory(sub));
  EXPECT_TRUE(platform::IsDirectoryEmpty(sub));
  EXPECT_TRUE(platform::IsDirectoryEmpty(sub + "\\"));
  WriteBytes(sub + "\\" + kCeShi, "x");
  EXPECT_FALSE(platform::IsDirectoryEmpty(sub));
  EXPECT_FALSE(platform::IsDirectoryEmpty(dir_ / "missing"));
  EXPECT_FALSE(platform::RemoveDirectory(sub));  // not empty
  EXPECT_TRUE(platform::DirectoryExists(sub));

  EXPECT_TRUE(platform::DeleteFile(sub + "\\" + kCeShi));
  EXPECT_TRUE(platform::RemoveDirectory(sub));
  EXPECT_FALSE(platform::DirectoryExists(sub));
  EXPECT_FALSE(platform::RemoveDirectory(sub));  // missing
}

TEST_F(FilesTest, DeleteAtRestartTakesAnExistingFile) {
  WriteBytes(dir_ / kCeShi, "x");
  EXPECT_TRUE(platform::DeleteAtRestart(dir_ / kCeShi));
  EXPECT_TRUE(platform::FileExists(dir_ / kCeShi));  // not before the restart
}

// A file that a program holds open without sharing is in use: it can be
// neither deleted, created over nor replaced now, but at the next start.
TEST_F(FilesTest, AFileHeldOpenIsInUseUntilItsProgramLetsGo) {
  const std::string busy = dir_ / (kCeShi + ".dll");
  const std::string beside = dir_ / "new.tmp";
  WriteBytes(busy, "old");
  WriteBytes(beside, "new");
  {
    HeldFile held(busy, kZhongWen);
    EXPECT_TRUE(platform::IsFileInUse(busy));
    EXPECT_FALSE(platform::DeleteFile(busy));
    EXPECT_EQ(ErrorOf([&] { platform::CreateFileExclusive(busy); }), "Cannot create file " + busy);
    EXPECT_FALSE(platform::ReplaceFile(beside, busy));
    EXPECT_TRUE(platform::ReplaceAtRestart(beside, busy));
    EXPECT_TRUE(platform::FileExists(beside));  // not before the restart
  }
  EXPECT_FALSE(platform::IsFileInUse(busy));
  EXPECT_EQ(platform::FileHolders(busy), "");
  EXPECT_EQ(ReadBytes(busy), "old");
  // What cannot be written for other reasons is not in use.
  MakeReadOnly(busy);
  for (const std::string& path : {busy, dir_ / "missing.dll", dir_.path()}) {
    EXPECT_FALSE(platform::IsFileInUse(path)) << path;
  }
}

TEST_F(FilesTest, ReplaceFileMovesOverTheTarget) {
  WriteBytes(dir_ / "new.tmp", "new");
  WriteBytes(dir_ / "Log.dat", "old");
  EXPECT_TRUE(platform::ReplaceFile(dir_ / "new.tmp", dir_ / "LOG.DAT"));
  EXPECT_FALSE(platform::FileExists(dir_ / "new.tmp"));
  EXPECT_EQ(ReadBytes(dir_ / "Log.dat"), "new");
  EXPECT_FALSE(platform::ReplaceFile(dir_ / "new.tmp", dir_ / "Log.dat"));  // source gone
  EXPECT_TRUE(platform::ReplaceFile(dir_ / "Log.dat", dir_ / kCeShi));       // a target that is missing
  EXPECT_EQ(ReadBytes(dir_ / kCeShi), "new");
}

TEST_F(FilesTest, ListSubFoldersGivesFoldersOnly) {
  ASSERT_TRUE(platform::CreateDirectory(dir_ / "Top"));
  ASSERT_TRUE(platform::CreateDirectory(dir_ / ("Top\\" + kZhongWen)));
  ASSERT_TRUE(platform::CreateDirectory(dir_ / "Top\\.hidden"));
  WriteBytes(dir_ / "Top\\file.txt", "x");
  for (const std::string& folder : {dir_ / "top", dir_ / "TOP\\"}) {
    Names names{"stale"};
    ASSERT_TRUE(platform::ListSubFolders(folder, names)) << folder;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{".hidden", kZhongWen})) << folder;
  }
  Names names;
  EXPECT_FALSE(platform::ListSubFolders(dir_ / "missing", names));
}

TEST_F(FilesTest, FreeDiskSpace) {
  const std::string temp = platform::TempDirectory();
  EXPECT_GT(platform::FreeDiskSpace(temp.substr(0, 3)), 0);  // "C:\\"
  EXPECT_GT(platform::FreeDiskSpace(temp.substr(0, 2)), 0);  // "C:"
  EXPECT_EQ(platform::FreeDiskSpace("Q:\\"), -1);            // no such drive
  EXPECT_EQ(platform::FreeDiskSpace("Q:\\nowhere\\"), -1);
  EXPECT_EQ(platform::FreeDiskSpace("\\\\server\\share\\"), -1);
  EXPECT_EQ(platform::FreeDiskSpace(""), -1);
}

TEST_F(FilesTest, WellKnownFoldersExistWithoutTrailingBackslash) {
  for (const std::string& folder : {platform::WindowsDirectory(), platform::SystemDirectory(),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, true),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kCommonPrograms, true),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, true)}) {
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_TRUE(platform::DirectoryExists(folder)) << folder;
  }
  const std::string temp = platform::TempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(platform::DirectoryExists(temp));
}

// A given number names the file in hex (letter case is the system's) and
// makes nothing.
TEST_F(FilesTest, TempFileNameWithAGivenNumberOnlyFormsTheName) {
  struct Case {
    std::string folder, prefix;
    unsigned unique;
    std::string name;
  } cases[] = {
      {dir_.path() + "\\", "~OLH", 0x1A2B, dir_ / "~OL1A2B.tmp"},
      {dir_.path(), "ab", 10, dir_ / "abA.tmp"},                                    // separator added, short prefix
      {dir_.path(), "", 0x12345, dir_ / "2345.tmp"},                                // low 16 bits only
      {dir_.path(), kZhongWen + "xyz", 1, dir_ / (kZhongWen + "x1.tmp")},          // three characters, not bytes
  };
  for (const Case& c : cases) {
    const std::string name = platform::TempFileName(c.folder, c.prefix, c.unique);
    EXPECT_TRUE(gbk::SameText(name, c.name)) << name << " for " << c.name;
    EXPECT_FALSE(platform::FileExists(name)) << name;
  }
}

TEST_F(FilesTest, TempFileNamePicksAFreeNumberAndMakesTheFile) {
  std::vector<std::string> made;
  for (int i = 0; i < 20; ++i) {
    std::string name = platform::TempFileName(dir_.path(), "~OLH", 0);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(name.rfind(dir_ / "~OL", 0), 0u) << name;
    std::string number = name.substr(dir_.path().size() + 4, name.size() - dir_.path().size() - 4 - 4);
    EXPECT_TRUE(gbk::SameText(name.substr(name.size() - 4), ".tmp")) << name;
    EXPECT_TRUE(number.size() >= 1 && number.size() <= 4 && number[0] != '0') << name;
    EXPECT_EQ(number.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << name;
    EXPECT_TRUE(platform::FileExists(name));
    EXPECT_EQ(ReadBytes(name), "");
    made.push_back(name);
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  EXPECT_EQ(platform::TempFileName(dir_ / "missing", "~OLH", 0), "");
  EXPECT_EQ(platform::TempFileName(dir_ / std::string(250, 'a'), "~OLH", 0), "");  // longer than MAX_PATH - 14
}

}  // namespace
}  // namespace quill::test
