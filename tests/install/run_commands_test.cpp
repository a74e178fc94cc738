#include <sys/stat.h>

#include <string>

#include "base/error.h"
#include "install/run_commands.h"
#include "package_fixture.h"

namespace quill::test {
namespace {

// Programs of the host machine: shell scripts that append their name and
// arguments, one line per run, to <root>/calls.log.
constexpr char kRecorder[] =
    "#!/bin/sh\n"
    "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' <%s>' \"$a\"; done; echo; }"
    " >> \"$QUILL_MACHINE_ROOT/calls.log\"\n";
constexpr char kSlowRecorder[] =
    "#!/bin/sh\n"
    "sleep 0.3\n"
    "echo slow >> \"$QUILL_MACHINE_ROOT/calls.log\"\n";

// Tells whether extraction has already written C:\App\c.txt.
constexpr char kFileChecker[] =
    "#!/bin/sh\n"
    "if [ -f \"$QUILL_MACHINE_ROOT/drive_c/App/c.txt\" ]; then echo present; else echo absent; fi"
    " >> \"$QUILL_MACHINE_ROOT/calls.log\"\n";

class RunCommandsTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InstallProgram("C:\\Tools\\rec.exe", kRecorder);
    InstallProgram("C:\\My Tools\\rec.exe", kRecorder);
    InstallProgram("C:\\Tools\\slow.exe", kSlowRecorder);
    InstallProgram("C:\\Tools\\check.exe", kFileChecker);
  }
  void InstallProgram(const std::string& path, const char* script) {
    WriteHostFile(path, script);
    ASSERT_EQ(chmod(Host(path).c_str(), 0755), 0);
  }
  // A package whose FILE2 is installed as "C:\My App\a b.txt" and FILE3 as
  // "C:\App\c.txt", with the given command lines.
  void Load(std::initializer_list<const char*> commands) {
    PackageBuilder b;
    b.Path("%MYAPP%", "C:\\My App").Path("%PDEST%", "C:\\App").Path("%TOOLS%", "C:\\Tools");
    b.Path("%MYTOOLS%", "C:\\My Tools");
    Block spaced;
    spaced.folder = "%MYAPP%";
    spaced.target = "a b.txt";
    b.Add(spaced).Raw("c.txt", "");
    for (const char* c : commands) b.Command(c);
    WriteHostFile(kPackagePath, b.Bytes());
    OpenAndLoad(engine_);
  }
  std::string Calls() const { return ReadRootFile("calls.log"); }
  std::string Journal() const { return ReadRootFile("shell-execute.log"); }

  InstallEngine engine_;
};

TEST(WaitCommandLineTest, JoinsThePartsAndQuotesPathsWithBlanks) {
  struct Case {
    const char* command;
    const char* parameters;
    const char* file_name;
    const char* line;
  };
  const Case cases[] = {
      {"C:\\Tools\\rec.exe", "/x", "C:\\App\\c.txt", "C:\\Tools\\rec.exe /x C:\\App\\c.txt"},
      {"C:\\Tools\\rec.exe", "", "C:\\App\\c.txt", "C:\\Tools\\rec.exe  C:\\App\\c.txt"},
      {"C:\\Tools\\rec.exe", "/x", "", "C:\\Tools\\rec.exe /x "},
      {"C:\\Tools\\rec.exe", "", "", "C:\\Tools\\rec.exe  "},
      {"", "", "", "  "},
      {"C:\\My Tools\\rec.exe", "/a /b", "C:\\My App\\a b.txt",
       "\"C:\\My Tools\\rec.exe\" /a /b \"C:\\My App\\a b.txt\""},
      {"\"C:\\My Tools\\rec.exe\"", "", "", "\"C:\\My Tools\\rec.exe\"  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaitCommandLine(c.command, c.parameters, c.file_name), c.line) << c.command;
  }
}

TEST_F(RunCommandsTest, EachPhaseRunsItsOwnRecordsInScriptOrder) {
  Load({
      "C:\\Tools\\rec.exe,,install-1,,1,0",
      "C:\\Tools\\rec.exe,,finish-1,,1,1",
      "C:\\Tools\\rec.exe,,never,,1,2",
      "C:\\Tools\\rec.exe,,never,,1,-1",
      "open,%FILE3%,C:\\App,,0,0",
      "C:\\Tools\\rec.exe,,install-2,,1,0",
      "print,%FILE3%,C:\\App,,5,1",
  });
  engine_.RunCommands(CommandPhase::kInstall);
  EXPECT_EQ(Calls(), "rec.exe <install-1>\nrec.exe <install-2>\n");
  EXPECT_EQ(Journal(), "open\tC:\\App\\c.txt\tC:\\App\\c.txt\tC:\\App\n");

  engine_.RunCommands(CommandPhase::kFinish);
  EXPECT_EQ(Calls(), "rec.exe <install-1>\nrec.exe <install-2>\nrec.exe <finish-1>\n");
  EXPECT_EQ(Journal(),
            "open\tC:\\App\\c.txt\tC:\\App\\c.txt\tC:\\App\n"
            "print\tC:\\App\\c.txt\tC:\\App\\c.txt\tC:\\App\n");
}

TEST_F(RunCommandsTest, ProgramAndFileNameWithBlanksArriveWhole) {
  Load({
      "%MYTOOLS%\\rec.exe,%FILE2%,/s,,1,0",  // unquoted, "C:\My" would be started
      "%TOOLS%\\rec.exe,%FILE2%,,,1,0",
      "%TOOLS%\\rec.exe,NOTAMACRO,/q,,1,0",  // resolves to the empty text
  });
  engine_.RunCommands(CommandPhase::kInstall);
  EXPECT_EQ(Calls(),
            "rec.exe </s> <C:\\My App\\a b.txt>\n"
            "rec.exe <C:\\My App\\a b.txt>\n"
            "rec.exe </q>\n");
}

TEST_F(RunCommandsTest, WaitModeWaitsForTheEnd) {
  Load({"C:\\Tools\\slow.exe,,,,1,0", "C:\\Tools\\rec.exe,,after,,1,0"});
  engine_.RunCommands(CommandPhase::kInstall);
  EXPECT_EQ(Calls(), "slow\nrec.exe <after>\n");
}

TEST_F(RunCommandsTest, CommandsThatCannotStartArePassedOver) {
  Load({
      "C:\\Tools\\missing.exe,,,,1,0",
      "C:\\Tools\\rec.exe,,still-runs,,1,0",
      ",,,,0,0",  // shell mode with nothing to open: reported to nobody
      "C:\\Tools\\rec.exe,,last,,1,0",
  });
  engine_.RunCommands(CommandPhase::kInstall);
  EXPECT_EQ(Calls(), "rec.exe <still-runs>\nrec.exe <last>\n");
  EXPECT_EQ(Journal(), "\t\t\t\n");
}

TEST_F(RunCommandsTest, MacroErrorInARecordOfTheOtherPhaseEndsThePass) {
  PackageBuilder b;
  b.Path("%LOOP%", "%LOOP%\\x").Command("C:\\Tools\\rec.exe,,first,,1,0")
      .Command("%LOOP%,,other-phase,,1,1")
      .Command("C:\\Tools\\rec.exe,,never,,1,0");
  WriteHostFile(kPackagePath, b.Bytes());
  OpenAndLoad(engine_);
  EXPECT_THROW(engine_.RunCommands(CommandPhase::kInstall), Error);
  EXPECT_EQ(Calls(), "rec.exe <first>\n");
}

TEST_F(RunCommandsTest, FinishCommandsRunAfterClosePackageButInstallDoesNot) {
  Load({"C:\\Tools\\rec.exe,,install,,1,0", "C:\\Tools\\rec.exe,,finish,,1,1"});
  engine_.ClosePackage();
  engine_.ClosePackage();  // closing again does nothing
  engine_.InstallPackage();
  EXPECT_FALSE(HostFileExists("C:\\App\\c.txt"));
  engine_.RunCommands(CommandPhase::kFinish);
  EXPECT_EQ(Calls(), "rec.exe <finish>\n");
}

TEST_F(RunCommandsTest, InstallRunsItsCommandsLastAndNotAfterAFailure) {
  Load({"C:\\Tools\\check.exe,,,,1,0", "C:\\Tools\\rec.exe,,finish,,1,1"});
  engine_.InstallPackage();
  EXPECT_EQ(Calls(), "present\n");

  // A package cut short inside its last block: extraction fails and the
  // command pass never starts.
  InstallEngine cut;
  PackageBuilder b;
  b.Path("%PDEST%", "C:\\Other").Raw("c.txt", "").Command("C:\\Tools\\check.exe,,,,1,0");
  Block truncated;
  truncated.target = "d.txt";
  truncated.stored_size = 10;
  b.Add(truncated);
  WriteHostFile(kPackagePath, b.Bytes());
  OpenAndLoad(cut);
  EXPECT_THROW(cut.InstallPackage(), Error);
  EXPECT_EQ(Calls(), "present\n");
}

}  // namespace
}  // namespace quill::test
