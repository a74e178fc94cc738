// Files on the host machine, beyond the contract (files_test.cpp): what
// Windows does as well but the Wine here cannot show.
#include "platform_fixture.h"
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

}  // namespace
}  // namespace quill::test
