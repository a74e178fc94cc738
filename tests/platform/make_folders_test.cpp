// A folder with its missing parents, made the same way on every platform.
#include <string>

#include "base/error.h"
#include "machine_fixture.h"
#include "platform/platform.h"
#include "support/error_message.h"

namespace quill::testing {
namespace {

using test::ErrorOf;

class MakeFoldersTest : public MachineTest {};

TEST_F(MakeFoldersTest, MakesEveryMissingParent) {
  platform::MakeFolders("C:\\A\\B\\C\\");
  EXPECT_TRUE(platform::DirectoryExists("C:\\A\\B\\C"));
  platform::MakeFolders("C:\\A\\B\\C");  // existing: nothing to do
  platform::MakeFolders("C:");           // too short: nothing to do
}

TEST_F(MakeFoldersTest, TrailByteBackslashIsNoDelimiter) {
  // B0 5C is one GBK character whose second byte is the code of '\'.
  const std::string name = "C:\\New\\\xB0\x5C";
  platform::MakeFolders(name);
  EXPECT_TRUE(platform::DirectoryExists(name));
  platform::MakeFolders(name + "\\x");
  EXPECT_TRUE(platform::DirectoryExists(name + "\\x"));
}

TEST_F(MakeFoldersTest, ThousandsOfLevelsAreMadeAndWrittenInto) {
  // Three thousand levels: each one looked up from the root would take
  // minutes; walked level by level, it takes a moment (timed in
  // bench/bench_deep_folders.cpp).
  std::string folder = "C:\\Deep";
  for (int level = 0; level < 3000; ++level) folder += "\\l";
  platform::MakeFolders(folder + "\\");
  EXPECT_TRUE(platform::DirectoryExists(folder));
  platform::CreateFileExclusive(folder + "\\f.txt");
  EXPECT_TRUE(platform::FileExists(folder + "\\f.txt"));
  // Half way down, a second branch.
  std::string half = folder.substr(0, folder.size() / 2);
  platform::MakeFolders(half + "\\other\\x");
  EXPECT_TRUE(platform::DirectoryExists(half + "\\other\\x"));
  EXPECT_TRUE(platform::DirectoryExists(folder));
}

TEST_F(MakeFoldersTest, EmptyOrUnreachableTextFails) {
  for (const char* dir : {"", "NoSuchFolder\\Sub", "NoSuchFolder"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(ErrorOf([&] { platform::MakeFolders(dir); }), "Unable to create directory");
  }
}

}  // namespace
}  // namespace quill::testing
