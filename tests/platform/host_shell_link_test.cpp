// The host's .lnk writer, read back with liblnk's lnkinfo (an independent
// reader of the format) and, for the fields lnkinfo does not show, byte by
// byte: what the host writes beyond the contract (shell_test.cpp), such as
// links to programs on other drives that need not exist, and its messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "support/error_message.h"
#include "support/lnk_reader.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

// GBK bytes of the Chinese names used below, with their UTF-8 forms as
// lnkinfo prints them.
constexpr char kProgramGbk[] = "\xB3\xCC\xD0\xF2";  // 程序
constexpr char kProgramUtf8[] = "\xE7\xA8\x8B\xE5\xBA\x8F";
constexpr char kMainGbk[] = "\xD6\xF7";  // 主
constexpr char kMainUtf8[] = "\xE4\xB8\xBB";

class ShellLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::CreateDirectory("C:\\Links")); }

  test::ScratchMachine machine_{"quill-lnk"};
};

struct LinkCase {
  const char* name;
  platform::ShellLink link;
  // What lnkinfo prints; "" for a string the link does not carry.
  std::string local_path, arguments, working_directory, icon_location;
};

TEST_F(ShellLinkTest, LnkInfoReadsBackEveryField) {
  const std::string gbk_dir = std::string("C:\\") + kProgramGbk;
  const std::string utf8_dir = std::string("C:\\") + kProgramUtf8;
  const LinkCase cases[] = {
      {"all fields",
       {"C:\\Program Files\\App\\Main.exe", "\"C:\\My Docs\\a.txt\"", "C:\\Program Files\\App",
        "C:\\Program Files\\App\\Main.ICO", 0},
       "C:\\Program Files\\App\\Main.exe", "\"C:\\My Docs\\a.txt\"", "C:\\Program Files\\App",
       "C:\\Program Files\\App\\Main.ICO"},
      {"target only", {"D:\\tool.exe", "", "", "", 0}, "D:\\tool.exe", "", "", ""},
      {"Chinese names",
       {gbk_dir + "\\" + kMainGbk + ".exe", std::string("\"") + gbk_dir + "\\a.txt\"", gbk_dir,
        gbk_dir + "\\" + kMainGbk + ".ICO", 0},
       utf8_dir + "\\" + kMainUtf8 + ".exe", std::string("\"") + utf8_dir + "\\a.txt\"", utf8_dir,
       utf8_dir + "\\" + kMainUtf8 + ".ICO"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SaveShellLink(c.link, "C:\\Links\\case.lnk");
    auto info = test::LnkInfo("C:\\Links\\case.lnk");
    EXPECT_EQ(test::LnkField(info, "Local path"), c.local_path);
    EXPECT_EQ(test::LnkField(info, "Command line arguments"), c.arguments);
    EXPECT_EQ(test::LnkField(info, "Working directory"), c.working_directory);
    EXPECT_EQ(test::LnkField(info, "Icon location"), c.icon_location);
    EXPECT_EQ(test::LnkField(info, "Drive type"), "Fixed (3)");
  }
}

// Header fields lnkinfo does not print: size, class id, show command.
TEST_F(ShellLinkTest, HeaderCarriesClassIdAndShowNormal) {
  platform::ShellLink link;
  link.target = "C:\\App\\Main.exe";
  link.icon_location = "C:\\App\\Main.ICO";
  link.icon_index = 0;
  platform::SaveShellLink(link, "C:\\Links\\h.lnk");
  const std::string bytes = test::ReadHostFile("C:\\Links\\h.lnk");
  ASSERT_GE(bytes.size(), 0x4Cu + 4);
  const std::string expected_start(
      "\x4C\x00\x00\x00"
      "\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46",
      20);
  EXPECT_EQ(bytes.substr(0, 20), expected_start);
  // HasLinkInfo | HasIconLocation | IsUnicode
  EXPECT_EQ(bytes.substr(0x14, 4), std::string("\xC2\x00\x00\x00", 4));
  EXPECT_EQ(bytes.substr(0x3C, 4), std::string("\x01\x00\x00\x00", 4));  // SW_SHOWNORMAL
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));      // terminal block
}

// Windows keeps the ANSI path next to a Unicode one only when the ANSI text
// cannot say it; the ANSI copy is the GBK bytes as given.
TEST_F(ShellLinkTest, ChineseTargetKeepsGbkBytesAndAddsUnicodePath) {
  platform::ShellLink link;
  link.target = std::string("C:\\") + kProgramGbk + "\\" + kMainGbk + ".exe";
  platform::SaveShellLink(link, "C:\\Links\\g.lnk");
  const std::string bytes = test::ReadHostFile("C:\\Links\\g.lnk");
  ASSERT_GT(bytes.size(), 0x4Cu + 0x24);
  EXPECT_EQ(bytes.substr(0x4C + 4, 4), std::string("\x24\x00\x00\x00", 4));
  EXPECT_NE(bytes.find(link.target + '\0'), std::string::npos);

  link.target = "C:\\App\\Main.exe";
  platform::SaveShellLink(link, "C:\\Links\\a.lnk");
  EXPECT_EQ(test::ReadHostFile("C:\\Links\\a.lnk").substr(0x4C + 4, 4), std::string("\x1C\x00\x00\x00", 4));
}

TEST_F(ShellLinkTest, Refusals) {
  platform::ShellLink empty_target;
  EXPECT_EQ(test::ErrorOf([&] { platform::SaveShellLink(empty_target, "C:\\Links\\empty.lnk"); }),
            "The parameter is incorrect");
  EXPECT_FALSE(platform::FileExists("C:\\Links\\empty.lnk"));

  platform::ShellLink link;
  link.target = "C:\\App\\Main.exe";
  EXPECT_EQ(test::ErrorOf([&] { platform::SaveShellLink(link, "C:\\Missing\\x.lnk"); }),
            "Cannot create file C:\\Missing\\x.lnk");
}

}  // namespace
}  // namespace quill
