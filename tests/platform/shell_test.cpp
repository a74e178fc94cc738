// Shell links and processes: the contract both platforms keep. Links are
// read back by a reader other than ours (platform_fixture.h).
#include "base/error.h"
#include "platform_fixture.h"
#include "support/error_message.h"

namespace quill::test {
namespace {

class ShellTest : public PlatformTest {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::CreateDirectory(dir_ / "Links")); }
  // Makes an empty file and its folders below the scratch folder: Wine's
  // shell keeps no icon location that names a missing file.
  std::string Made(const std::string& name) {
    std::string path = dir_.path();
    for (size_t at = 0, next; (next = name.find('\\', at)) != std::string::npos; at = next + 1) {
      platform::CreateDirectory(path + "\\" + name.substr(0, next));
    }
    WriteBytes(dir_ / name, "");
    return dir_ / name;
  }
};

TEST_F(ShellTest, SavedLinksReadBack) {
  const std::string app = Made("App\\Main.exe");
  const std::string chinese = Made(kCeShi + "\\" + kZhongWen + ".exe");
  struct Case {
    const char* name;
    platform::ShellLink link;
  } cases[] = {
      {"all fields", {app, "\"" + dir_ / "My Docs\\a.txt" + "\"", dir_ / "App", Made("App\\Main.ICO"), 0}},
      {"target only", {Made("tool.exe"), "", "", "", 0}},
      {"Chinese names",
       {chinese, "\"" + dir_ / (kCeShi + "\\a.txt") + "\"", dir_ / kCeShi, Made(kCeShi + "\\" + kZhongWen + ".ICO"), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lnk = dir_ / ("Links\\" + kZhongWen + ".lnk");
    platform::SaveShellLink(c.link, lnk);
    LinkFields back = ReadLink(lnk);
    EXPECT_EQ(back.target, c.link.target);
    EXPECT_EQ(back.arguments, c.link.arguments);
    EXPECT_EQ(back.working_directory, c.link.working_directory);
    EXPECT_EQ(back.icon_location, c.link.icon_location);
    EXPECT_EQ(back.icon_index, 0);
    EXPECT_EQ(back.show_command, 1);  // SW_SHOWNORMAL
  }
}

TEST_F(ShellTest, ALinkReplacesAnExistingOneAndLeavesNoTemporaryFile) {
  platform::ShellLink link;
  link.target = Made("First.exe");
  platform::SaveShellLink(link, dir_ / "Links\\same.lnk");
  link.target = Made("Second.exe");
  platform::SaveShellLink(link, dir_ / "Links\\same.lnk");
  EXPECT_EQ(ReadLink(dir_ / "Links\\same.lnk").target, link.target);
  EXPECT_EQ(NamesIn(dir_ / "Links"), std::vector<std::string>{"same.lnk"});
}

TEST_F(ShellTest, ALinkThatCannotBeSavedIsAnError) {
  platform::ShellLink link;
  link.target = Made("App.exe");
  const std::string nowhere = dir_ / "Missing\\x.lnk";
  // The system's text, as the installer shows it: one line, no full stop.
  const std::string message = ErrorOf([&] { platform::SaveShellLink(link, nowhere); });
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  EXPECT_NE(message.back(), '.') << message;
  EXPECT_FALSE(platform::FileExists(nowhere));
}

TEST_F(ShellTest, RunProcessAndWaitReturnsAfterTheEnd) {
  const std::string out = dir_ / (kCeShi + ".txt");
  // The program writes its file only once it runs; the call returns after
  // its end.
  ASSERT_TRUE(platform::RunProcessAndWait(CommandWritingDone(out)));
  EXPECT_EQ(ReadBytes(out).substr(0, 4), "done");
  for (const std::string& line : {"\"" + dir_ / "no such program.exe" + "\"", dir_ / "missing.exe x", std::string()}) {
    EXPECT_FALSE(platform::RunProcessAndWait(line)) << line;
  }
}

TEST_F(ShellTest, RunProcessAndWaitTellsTheExitCode) {
  uint32_t code = 0;
  ASSERT_TRUE(platform::RunProcessAndWait(CommandExitingWith3010(), &code));
  EXPECT_EQ(code % 256, 3010u % 256);  // POSIX keeps the low 8 bits
  EXPECT_TRUE(platform::RunProcessAndWait(CommandWritingDone(dir_ / "x.txt"), &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace quill::test
