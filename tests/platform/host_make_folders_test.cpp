// Folders deeper than a Windows path reaches: the host machine makes them
// level by level.
#include <string>

#include "platform_fixture.h"
#include "platform/platform.h"

namespace quill::test {
namespace {

class DeepFoldersTest : public PlatformTest {};

TEST_F(DeepFoldersTest, ThousandsOfLevelsAreMadeAndWrittenInto) {
  // Three thousand levels: each one looked up from the root would take
  // minutes; walked level by level, it takes a moment (timed in
  // bench/bench_deep_folders.cpp).
  std::string folder = dir_ / "Deep";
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

}  // namespace
}  // namespace quill::test
