// A folder with its missing parents, made the same way on every platform.
#include <string>

#include "base/error.h"
#include "platform_fixture.h"
#include "platform/platform.h"
#include "support/error_message.h"

namespace quill::test {
namespace {

class MakeFoldersTest : public PlatformTest {};

TEST_F(MakeFoldersTest, MakesEveryMissingParent) {
  platform::MakeFolders(dir_ / "A\\B\\C\\");
  EXPECT_TRUE(platform::DirectoryExists(dir_ / "A\\B\\C"));
  platform::MakeFolders(dir_ / "A\\B\\C");  // existing: nothing to do
  platform::MakeFolders("C:");  // too short: nothing to do
}

TEST_F(MakeFoldersTest, TrailByteBackslashIsNoDelimiter) {
  // B0 5C is one GBK character whose second byte is the code of '\'.
  const std::string name = dir_ / "New\\\xB0\x5C";
  platform::MakeFolders(name);
  EXPECT_TRUE(platform::DirectoryExists(name));
  platform::MakeFolders(name + "\\x");
  EXPECT_TRUE(platform::DirectoryExists(name + "\\x"));
}

TEST_F(MakeFoldersTest, EmptyOrUnreachableTextFails) {
  for (const char* dir : {"", "NoSuchFolder\\Sub", "NoSuchFolder"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(ErrorOf([&] { platform::MakeFolders(dir); }), "Unable to create directory");
  }
}

}  // namespace
}  // namespace quill::test
