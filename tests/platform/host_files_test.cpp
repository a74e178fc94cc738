// Files on the host machine, beyond the contract (files_test.cpp): what
// Windows does as well but the Wine here cannot show.
#include "platform_fixture.h"
#include "support/scratch_machine.h"
#include "support/error_message.h"

namespace quill::test {
namespace {

class HostFilesTest : public PlatformTest {};

// Windows refuses both; the Wine here runs as its namespace's root, whose
// writes no permission bit stops, and allows them.
TEST_F(HostFilesTest, ReadOnlyFilesAreNeitherCreatedOverNorReplaced) {
  const std::string locked = dir_ / "locked.txt";
  WriteBytes(locked, "keep");
  MakeReadOnly(locked);
  WriteBytes(dir_ / "other.txt", "new");
  EXPECT_EQ(ErrorOf([&] { platform::CreateFileExclusive(locked); }), "Cannot create file " + locked);
  EXPECT_FALSE(platform::ReplaceFile(dir_ / "other.txt", locked));
  EXPECT_EQ(ReadBytes(locked), "keep");
}

// The machine's list of held files names each by its Windows path, in any
// letter case, and the program that holds it; replacements at the next
// start go into a journal, a line each: the new file, a tab, the old one.
TEST_F(HostFilesTest, HeldFilesAreListedWithTheirProgram) {
  const std::string busy = dir_ / (kCeShi + ".dll");
  WriteBytes(busy, "old");
  WriteBytes(dir_ / "new.tmp", "new");
  HeldFile held("c:\\SCRATCH\\" + kCeShi + ".DLL", kZhongWen);
  EXPECT_TRUE(platform::IsFileInUse(busy));
  EXPECT_EQ(platform::FileHolders(busy), kZhongWen);
  EXPECT_EQ(ErrorOf([&] { platform::OpenFileShared(busy); }), "Cannot open file " + busy);
  EXPECT_FALSE(platform::IsFileInUse(dir_ / "new.tmp"));
  EXPECT_FALSE(platform::ReplaceAtRestart(dir_ / "missing.tmp", busy));
  EXPECT_TRUE(platform::ReplaceAtRestart(dir_ / "new.tmp", busy));
  EXPECT_EQ(ReadPosixFile(host::MachineRoot() + "/replace-at-restart.log"),
            platform::GbkToUtf8(dir_ / "new.tmp" + "\t" + busy + "\n"));
}

}  // namespace
}  // namespace quill::test
