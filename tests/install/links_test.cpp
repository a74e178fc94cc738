// The shortcut pass against a fresh host machine: where each link lands, what
// it points at (read back with lnkinfo) and what the install log lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "install/engine.h"
#include "install/links.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "support/error_message.h"
#include "support/lnk_reader.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

constexpr char kDest[] = "C:\\Program Files\\App";
constexpr char kMainExe[] = "C:\\Program Files\\App\\Main.exe";
constexpr char kReadme[] = "C:\\Program Files\\App\\Docs\\Readme.txt";
// 说明 ("notes"), in GBK and as lnkinfo prints it.
constexpr char kNotesGbk[] = "\xCB\xB5\xC3\xF7";
constexpr char kNotesUtf8[] = "\xE8\xAF\xB4\xE6\x98\x8E";

class ShortCutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, false);
    desktop_ = platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false);
    ASSERT_FALSE(programs_.empty());
    ASSERT_FALSE(desktop_.empty());

    engine_.set_package_path("C:\\setup.exe");
    InstallScript& script = engine_.script();
    script.AddPathEntry("%PDEST%", kDest);
    script.AddPathEntry("%SHORTCUT%", "My App");
    script.AddPathEntry("%DESKCUT%", "%DESKTOP%");
    // FILE0 and FILE1 stand for the records the payload reserves.
    script.AddFileEntry("FILE0", ",\"\",\"\",0,0,,,,0,0,0");
    script.AddFileEntry("FILE1", ",\"\",\"\",0,0,,,,0,0,0");
    script.AddFileEntry("FILE2", "%PDEST%,\"Main.exe\",\"Main.exe\",0,0,,,,0,0,0");
    script.AddFileEntry("FILE3", "%PDEST%\\Docs,\"Readme.txt\",\"Readme.txt\",0,0,,,,0,0,0");
    script.AddFileEntry("FILE4", std::string("%PDEST%,\"n\",\"") + kNotesGbk + ".txt\",0,0,,,,0,0,0");
    script.AddFileEntry("FILE5", "%PDEST%,\"tool\",\"tool\",0,0,,,,0,0,0");
  }

  void Touch(const std::string& windows_path) {
    platform::MakeFolders(windows_path.substr(0, windows_path.rfind('\\')));
    platform::CreateFileExclusive(windows_path);
  }

  void AddShortCut(const std::string& line) {
    engine_.script().AddLinkEntry("S" + std::to_string(engine_.script().link_count()), line);
  }

  test::ScratchMachine machine_{"quill-shortcuts"};
  std::string programs_, desktop_;
  InstallEngine engine_;
};

struct Case {
  const char* name;
  std::string line;          // the ShortCuts line
  std::string link;          // the logged path, "<P>" / "<D>" for Programs / desktop
  std::string target, arguments, working_directory;
};

TEST_F(ShortCutsTest, LinkPlacesNamesAndFields) {
  const std::string main_dir = kDest;
  const Case cases[] = {
      {"caption names the link", "\"%SHORTCUT%\",0,%FILE2%,\"Main Program\",0,0",
       "<P>\\My App\\Main Program.lnk", kMainExe, "", main_dir},
      {"blank caption: target's name", "\"%SHORTCUT%\",0,%FILE2%,\"   \",0,0",
       "<P>\\My App\\Main.lnk", kMainExe, "", main_dir},
      {"control characters count as blank", "\"Ctl\",0,%FILE2%,\"\t \",0,0",
       "<P>\\Ctl\\Main.lnk", kMainExe, "", main_dir},
      {"caption blanks are kept", "\"%SHORTCUT%\",0,%FILE2%,\" Main \",0,0",
       "<P>\\My App\\ Main .lnk", kMainExe, "", main_dir},
      {"target without extension", "\"%SHORTCUT%\",0,%FILE5%,\"\",0,0",
       "<P>\\My App\\tool.lnk", "C:\\Program Files\\App\\tool", "", main_dir},
      {"kind 1 opens the file with FILE2", "\"Kind1\",1,%FILE3%,\"\",0,0",
       "<P>\\Kind1\\Main.lnk", kMainExe, std::string("\"") + kReadme + "\"",
       "C:\\Program Files\\App\\Docs"},
      {"lower-case desktop is a folder", "\"%desktop%\",0,%FILE2%,\"M\",0,0",
       "<P>\\%desktop%\\M.lnk", kMainExe, "", main_dir},
      {"exact desktop", "\"%DESKTOP%\",0,%FILE2%,\"M\",0,0", "<D>\\M.lnk", kMainExe, "", main_dir},
      {"desktop through a path macro", "\"%DESKCUT%\",0,%FILE2%,\"M\",0,0", "<D>\\M.lnk", kMainExe, "",
       main_dir},
      {"empty folder: doubled backslash", "\"\",0,%FILE2%,\"M\",0,0", "<P>\\\\M.lnk", kMainExe, "",
       main_dir},
      {"nested folders are made", "\"Suite\\Tools\\More\",0,%FILE2%,\"M\",0,0",
       "<P>\\Suite\\Tools\\More\\M.lnk", kMainExe, "", main_dir},
      {"rooted folder stays below Programs", "\"\\Apps\\X\",0,%FILE2%,\"M\",0,0",
       "<P>\\\\Apps\\X\\M.lnk", kMainExe, "", main_dir},
      {"Chinese names", std::string("\"") + kNotesGbk + "\",0,%FILE4%,\"\",0,0",
       std::string("<P>\\") + kNotesGbk + "\\" + kNotesGbk + ".lnk",
       std::string("C:\\Program Files\\App\\") + kNotesUtf8 + ".txt", "", main_dir},
  };
  for (const Case& c : cases) AddShortCut(c.line);
  engine_.MakeLinks();

  ASSERT_EQ(engine_.log().files().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string expected = c.link;
    if (expected.starts_with("<P>")) expected.replace(0, 3, programs_);
    if (expected.starts_with("<D>")) expected.replace(0, 3, desktop_);
    const std::string& logged = engine_.log().files()[i];
    EXPECT_EQ(logged, expected);
    ASSERT_TRUE(platform::FileExists(logged));
    auto info = test::LnkInfo(logged);
    EXPECT_EQ(test::LnkField(info, "Local path"), c.target);
    EXPECT_EQ(test::LnkField(info, "Command line arguments"), c.arguments);
    EXPECT_EQ(test::LnkField(info, "Working directory"), c.working_directory);
    EXPECT_EQ(test::LnkField(info, "Icon location"), "");
  }
}

// The icon is the record's own file with ".ICO" and is set only when that
// file exists; with kind 1 it is still the record's file, not FILE2's.
TEST_F(ShortCutsTest, IconOnlyWhenTheIcoFileExists) {
  Touch("C:\\Program Files\\App\\Main.ICO");
  Touch("C:\\Program Files\\App\\Docs\\Readme.ICO");
  AddShortCut("\"A\",0,%FILE2%,\"main\",0,0");
  AddShortCut("\"A\",1,%FILE3%,\"readme\",0,0");
  AddShortCut("\"A\",0,%FILE5%,\"tool\",0,0");  // tool.ICO does not exist
  engine_.MakeLinks();

  ASSERT_EQ(engine_.log().file_count(), 3);
  EXPECT_EQ(test::LnkField(test::LnkInfo(engine_.log().files()[0]), "Icon location"),
            "C:\\Program Files\\App\\Main.ICO");
  EXPECT_EQ(test::LnkField(test::LnkInfo(engine_.log().files()[1]), "Icon location"),
            "C:\\Program Files\\App\\Docs\\Readme.ICO");
  EXPECT_EQ(test::LnkField(test::LnkInfo(engine_.log().files()[2]), "Icon location"), "");
}

TEST_F(ShortCutsTest, SameNameTwiceReplacesTheLinkAndLogsItTwice) {
  AddShortCut("\"A\",0,%FILE2%,\"Same\",0,0");
  AddShortCut("\"A\",0,%FILE3%,\"Same\",0,0");
  engine_.MakeLinks();
  const std::string path = programs_ + "\\A\\Same.lnk";
  EXPECT_EQ(engine_.log().files(), (std::vector<std::string>{path, path}));
  EXPECT_EQ(test::LnkField(test::LnkInfo(path), "Local path"), kReadme);
}

TEST_F(ShortCutsTest, FilteredGroupMakesNoLinkAndNoLogEntry) {
  engine_.script().set_group_filter("7,9");
  AddShortCut("\"Filtered\",0,%FILE2%,\"Skip\",0,9");
  AddShortCut("\"Kept\",0,%FILE2%,\"Make\",0,8");
  engine_.MakeLinks();
  EXPECT_EQ(engine_.log().files(), std::vector<std::string>{programs_ + "\\Kept\\Make.lnk"});
  EXPECT_FALSE(platform::DirectoryExists(programs_ + "\\Filtered"));
}

TEST_F(ShortCutsTest, NothingWithoutAPackage) {
  engine_.set_package_path("");
  AddShortCut("\"A\",0,%FILE2%,\"M\",0,0");
  engine_.MakeLinks();
  EXPECT_EQ(engine_.log().file_count(), 0);
  EXPECT_FALSE(platform::DirectoryExists(programs_ + "\\A"));
}

// A link that is not written is an error that ends the pass; links made
// before it stay and stay logged, nothing after it is made.
TEST_F(ShortCutsTest, FailuresEndThePass) {
  struct Failure {
    const char* name;
    std::string line;
    std::string message;
  };
  Touch(programs_ + "\\Blocked");  // a file where the link folder should be
  const Failure failures[] = {
      {"target names no file record", "\"A\",0,%FILE99%,\"Bad\",0,0", "The parameter is incorrect"},
      {"link folder cannot be made", "\"Blocked\",0,%FILE2%,\"M\",0,0",
       "Cannot create file " + programs_ + "\\Blocked\\M.lnk"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    InstallEngine engine;
    engine.set_package_path("C:\\setup.exe");
    engine.script().AddPathEntry("%PDEST%", kDest);
    engine.script().AddFileEntry("FILE2", "%PDEST%,\"Main.exe\",\"Main.exe\",0,0,,,,0,0,0");
    engine.script().AddLinkEntry("S0", "\"Before\",0,%FILE2%,\"Ok\",0,0");
    engine.script().AddLinkEntry("S1", f.line);
    engine.script().AddLinkEntry("S2", "\"After\",0,%FILE2%,\"Late\",0,0");
    EXPECT_EQ(test::ErrorOf([&] { engine.MakeLinks(); }), f.message);
    EXPECT_EQ(engine.log().files(), std::vector<std::string>{programs_ + "\\Before\\Ok.lnk"});
    EXPECT_FALSE(platform::FileExists(programs_ + "\\After\\Late.lnk"));
  }
}

}  // namespace
}  // namespace quill
