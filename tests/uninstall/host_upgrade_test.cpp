// An upgrade on a host machine: what an earlier install had and the new one
// did not write, and an upgrade killed between saving INSTALL.LOG and taking
// the leftovers away, then finished by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/engine.h"
#include "install/finish.h"
#include "platform/platform.h"
#include "support/scratch_machine.h"
#include "uninstall/installed_system.h"
#include "uninstall/removal.h"
#include "uninstall/upgrade.h"

namespace quill {
namespace {

using Paths = std::vector<std::string>;

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X";

// An engine as the new install leaves it: its script (destination, a
// program, a group-1 file and the uninstaller) and its log.
void NewInstall(InstallEngine& engine, const std::string& dest, const Paths& logged, const Paths& folders) {
  InstallScript& script = engine.script();
  script.AddPathEntry("%SYSNAME%", "X");
  script.AddFileEntry("FILE0", "%NULL%,\"setup.exe\",\"setup.exe\",0,0,,,,1,0,0");
  script.AddFileEntry("FILE1", "%NULL%,\"setup.ini\",\"setup.ini\",0,0,,,,1,0,0");
  script.AddFileEntry("FILE2", "%PDEST%,\"a\",\"app.exe\",0,0,,,,1,0,0");
  script.AddFileEntry("FILE3", "%PDEST%,\"c\",\"conf.ini\",0,0,,,,1,0,1");
  script.AddFileEntry("FILE4", "%PDEST%,\"<uninstaller>\",\"uninst.exe\",0,0,,,,1,0,1");
  script.AddFileEntry("FILE5", ",\"s\",\"skipped.txt\",0,0,,,,1,0,1");
  script.SetPathValue("%PDEST%", dest);
  for (const std::string& f : logged) engine.log().RecordFile(f);
  for (const std::string& f : folders) engine.log().RecordFolder(f);
  engine.log().RecordRegistryKey("hkey_local_machine\\software\\microsoft\\windows\\currentversion\\uninstall\\x");
}

InstalledSystem Earlier() {
  InstalledSystem s;
  s.log_path = "C:\\A\\INSTALL.LOG";
  s.contents.system_name = "X";
  s.contents.lists[install_log::kFiles] = {"C:\\A\\INSTALL.LOG", "C:\\A\\app.exe", "C:\\A\\old.dll",
                                           "c:/a/KEEP.txt", "C:\\A\\conf.ini", "C:\\Progs\\X\\a.lnk"};
  s.contents.lists[install_log::kFolders] = {"C:\\A", "C:\\Progs\\X"};
  s.contents.lists[install_log::kRegistryKeys] = {
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X",
      "HKEY_CURRENT_USER\\Software\\X"};
  return s;
}

TEST(LeftoversTest, WhatTheNewInstallDidNotWrite) {
  struct {
    const char* name;
    std::string dest;
    Paths logged, folders;
    Paths files, leftover_folders;  // expected
  } cases[] = {
      // Into the same folder: a file spelled otherwise is the same file, and
      // a file the new version installs unlogged (group 1) is no leftover.
      {"the same folder",
       "C:\\A",
       {"C:\\A\\INSTALL.LOG", "C:\\A\\app.exe", "C:\\A\\keep.txt"},
       {"C:\\A\\", "C:\\Progs\\Y"},
       {"C:\\A\\old.dll", "C:\\Progs\\X\\a.lnk"},
       {"C:\\Progs\\X"}},
      // Into another folder: the whole earlier install goes, its log and
      // its uninstaller too.
      {"another folder",
       "C:\\B",
       {"C:\\B\\INSTALL.LOG", "C:\\B\\app.exe"},
       {"C:\\B", "C:\\Progs\\X"},
       {"C:\\A\\INSTALL.LOG", "C:\\A\\app.exe", "C:\\A\\old.dll", "c:/a/KEEP.txt", "C:\\A\\conf.ini",
        "C:\\Progs\\X\\a.lnk", "C:\\A\\uninst.exe"},
       {"C:\\A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallEngine engine;
    NewInstall(engine, c.dest, c.logged, c.folders);
    const Leftovers leftovers = FindLeftovers(Earlier(), "C:\\A\\uninst.exe", engine);
    EXPECT_EQ(leftovers.items.files(), c.files);
    EXPECT_EQ(leftovers.items.folders(), c.leftover_folders);
    EXPECT_EQ(leftovers.items.registry_keys(), Paths{"HKEY_CURRENT_USER\\Software\\X"});
    EXPECT_EQ(leftovers.kept_folders, c.folders);
  }
}

// The folders of the new install bound the walk upwards from emptied
// folders and stay, even empty.
TEST(LeftoversTest, TheNewInstallsFoldersStay) {
  test::ScratchMachine machine;
  test::WriteHostFile("C:\\A\\plugins\\deep\\p.dll", "p");
  std::filesystem::create_directories(host::MapPath("C:\\Empty"));
  Leftovers leftovers;
  leftovers.items.RecordFile("C:\\A\\plugins\\deep\\p.dll");
  leftovers.kept_folders = {"C:\\A", "C:\\Empty"};
  ASSERT_EQ(RemoveLeftoversHere(leftovers, nullptr), LeftoversGone::kAll);
  EXPECT_FALSE(platform::DirectoryExists("C:\\A\\plugins"));
  EXPECT_TRUE(platform::DirectoryExists("C:\\A"));
  EXPECT_TRUE(platform::DirectoryExists("C:\\Empty"));
}

// Version 1 on the machine, as its install left it: files, its log, the
// uninstaller its Uninstall entry names.
void InstallVersion1() {
  for (const char* f : {"C:\\A\\app.exe", "C:\\A\\old\\x.dll", "C:\\A\\uninst.exe"}) test::WriteHostFile(f, "v1");
  InstallEngine engine;
  SeedInstall(engine, "X", "C:\\A", "X");
  engine.log().RecordFile("C:\\A\\app.exe");
  engine.log().RecordFile("C:\\A\\old\\x.dll");
  SaveInstallLog(engine, "C:\\A");
  auto key = platform::OpenRegistryKey(platform::RootKey::kLocalMachine, kUninstallKey, platform::RegAccess::kFull, true);
  ASSERT_TRUE(key && key->WriteString("UninstallString", "C:\\A\\uninst.exe"));
}

// Version 2 runs up to the first save of INSTALL.LOG; `finish` says whether
// it takes the leftovers away after that, or is killed there.
void RunVersion2(bool finish) {
  InstallEngine engine;
  PreviousInstall previous("X", platform::RootKey::kLocalMachine, nullptr,
                           [](const Leftovers& l) { return RemoveLeftoversHere(l, nullptr); });
  ASSERT_TRUE(previous.found()) << previous.warning();
  EXPECT_EQ(previous.folder(), "C:\\A");
  NewInstall(engine, "C:\\A", {}, {});
  SeedInstall(engine, "X", previous.folder(), "X");
  test::WriteHostFile("C:\\A\\app.exe", "v2");
  engine.log().RecordFile("C:\\A\\app.exe");
  ASSERT_TRUE(previous.ListLeftovers(engine));
  SaveInstallLog(engine, "C:\\A");
  if (finish) EXPECT_FALSE(previous.RemoveLeftovers(engine, "C:\\A"));
}

Paths LoggedFiles() { return ReadInstalledSystem("C:\\A\\INSTALL.LOG").files(); }

TEST(UpgradeTest, KilledBeforeTheLeftoversWentTheNextRunTakesThemAway) {
  test::ScratchMachine machine;
  InstallVersion1();
  RunVersion2(false);
  // Killed here: the log lists the leftover, which is still there.
  EXPECT_EQ(LoggedFiles(), (Paths{"C:\\A\\INSTALL.LOG", "C:\\A\\app.exe", "C:\\A\\old\\x.dll"}));
  EXPECT_TRUE(platform::FileExists("C:\\A\\old\\x.dll"));

  RunVersion2(true);
  EXPECT_FALSE(platform::DirectoryExists("C:\\A\\old"));
  EXPECT_EQ(LoggedFiles(), (Paths{"C:\\A\\INSTALL.LOG", "C:\\A\\app.exe"}));
  EXPECT_EQ(test::ReadHostFile("C:\\A\\app.exe"), "v2");

  // The uninstaller then leaves nothing.
  const RemovalReport report = CarryOut(PlanRemoval(ReadInstalledSystem("C:\\A\\INSTALL.LOG")));
  EXPECT_TRUE(report.Complete());
  EXPECT_FALSE(platform::DirectoryExists("C:\\A"));
}

}  // namespace
}  // namespace quill
