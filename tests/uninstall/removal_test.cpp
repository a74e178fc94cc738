// Taking an install away on a host machine: an install laid out the way the
// engine leaves one (files, links, the uninstaller, registry values and a
// seeded INSTALL.LOG), then the uninstall core run over it, and the machine
// compared with what it was before.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "install/engine.h"
#include "install/finish.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "script/folders.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"
#include "uninstall/installed_system.h"
#include "uninstall/removal.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Everything on the machine's drives (folders end in '/') and its registry.
struct Snapshot {
  std::set<std::string> entries;
  std::string registry;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const test::ScratchMachine& machine) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(machine.root())) {
    const std::string rel = fs::relative(e.path(), machine.root()).string();
    if (!rel.starts_with("drive_")) continue;
    s.entries.insert(rel + (e.is_directory() ? "/" : ""));
  }
  s.registry = host::RegistryText();
  return s;
}

void WriteValue(platform::RootKey root, const std::string& key, const std::string& name, const std::string& value) {
  auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kFull, true);
  ASSERT_TRUE(k);
  ASSERT_TRUE(k->WriteString(name, value));
}

bool KeyExists(platform::RootKey root, const std::string& key) {
  return platform::OpenRegistryKey(root, key, platform::RegAccess::kRead, false) != nullptr;
}

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One install of "测试系统": what the engine's passes and the wizard's
// Finish leave on the machine.
class UninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_ = Gbk("测试系统");
    dest_ = "C:\\Program Files\\" + sys_;
    log_path_ = InstallLogPath(dest_);
    uninstaller_ = dest_ + "\\" + Gbk("卸载.exe");
  }

  // Lays the install out. `listed` are the files the log names besides the
  // log itself; the uninstaller is a group-1 file and is not among them.
  void Install(bool compressed = true) {
    InstallEngine engine;
    SeedInstall(engine, sys_, dest_, sys_);
    files_ = {dest_ + "\\app.exe", dest_ + "\\" + Gbk("帮助") + "\\" + Gbk("说明.txt"),
              dest_ + "\\data\\deep\\x.dat", ProgramsFolder() + "\\" + sys_ + "\\" + Gbk("测试.lnk"),
              platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false) + "\\" + Gbk("测试.lnk")};
    for (const std::string& f : files_) {
      test::WriteHostFile(f, "bytes of " + f);
      engine.log().RecordFile(f);
    }
    test::WriteHostFile(uninstaller_, "MZ uninstaller");
    WriteValue(platform::RootKey::kLocalMachine, kUninstallKey + sys_, "DisplayName", sys_);
    WriteValue(platform::RootKey::kLocalMachine, kUninstallKey + sys_, "UninstallString", uninstaller_);
    WriteValue(platform::RootKey::kClassesRoot, ".tst", "", "Test.Document");  // not listed: stays
    engine.log().SaveFile(log_path_, compressed);
  }

  RemovalReport Uninstall(const std::string& running_program = "") {
    return CarryOut(PlanRemoval(ReadInstalledSystem(log_path_), running_program));
  }

  static Outcome OutcomeOf(const RemovalReport& r, const std::string& path) {
    for (const RemovalItem& item : r.items)
      if (item.path == path) return item.outcome;
    ADD_FAILURE() << "no item " << path;
    return Outcome::kFailed;
  }
  static KeptBecause ReasonOf(const RemovalReport& r, const std::string& path) {
    for (const RemovalItem& item : r.items)
      if (item.path == path) return item.because;
    ADD_FAILURE() << "no item " << path;
    return KeptBecause::kNone;
  }

  test::ScratchMachine machine_{"quill-uninstall"};
  std::string sys_, dest_, log_path_, uninstaller_;
  std::vector<std::string> files_;
};

TEST_F(UninstallTest, LeavesTheMachineAsItWasBeforeTheInstall) {
  WriteValue(platform::RootKey::kCurrentUser, "Software\\Other", "Kept", "yes");
  test::WriteHostFile("C:\\Program Files\\Other\\other.exe", "another program");
  Snapshot before = Take(machine_);
  Install();
  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed log" : "plain log");
    if (!compressed) {
      // The same install again, logged in the plain form.
      Install(false);
    }
    RemovalReport report = Uninstall();
    EXPECT_TRUE(report.Complete());
    EXPECT_FALSE(report.NeedsRestart());
    EXPECT_EQ(OutcomeOf(report, uninstaller_), Outcome::kRemoved);
    EXPECT_EQ(OutcomeOf(report, log_path_), Outcome::kRemoved);
    EXPECT_EQ(OutcomeOf(report, dest_), Outcome::kRemoved);
    EXPECT_EQ(OutcomeOf(report, kUninstallKeyPrefix + sys_), Outcome::kRemoved);
    // The .tst association was never listed and stays; the rest is as before.
    ASSERT_TRUE(KeyExists(platform::RootKey::kClassesRoot, ".tst"));
    ASSERT_TRUE(platform::DeleteRegistryKey(platform::RootKey::kClassesRoot, ".tst"));
    EXPECT_EQ(Take(machine_), before);
  }
}

TEST_F(UninstallTest, KeepsWhatTheUserAddedWithItsFolders) {
  Install();
  const std::string help = dest_ + "\\" + Gbk("帮助");
  test::WriteHostFile(help + "\\" + Gbk("我的笔记.txt"), "mine");
  RemovalReport report = Uninstall();
  EXPECT_TRUE(report.Complete());
  EXPECT_EQ(test::ReadHostFile(help + "\\" + Gbk("我的笔记.txt")), "mine");
  EXPECT_EQ(OutcomeOf(report, help), Outcome::kKept);
  EXPECT_EQ(ReasonOf(report, help), KeptBecause::kNotEmpty);
  EXPECT_EQ(ReasonOf(report, dest_), KeptBecause::kNotEmpty);
  // Everything of the install is gone, the key and the links included.
  for (const std::string& f : files_) EXPECT_FALSE(platform::FileExists(f)) << f;
  EXPECT_FALSE(platform::FileExists(uninstaller_));
  EXPECT_FALSE(platform::FileExists(log_path_));
  EXPECT_FALSE(platform::DirectoryExists(dest_ + "\\data"));
  EXPECT_FALSE(platform::DirectoryExists(ProgramsFolder() + "\\" + sys_));
  EXPECT_FALSE(KeyExists(platform::RootKey::kLocalMachine, kUninstallKey + sys_));
}

TEST_F(UninstallTest, KeepsFoldersThatWereThereBefore) {
  // An empty folder of the user's above the destination, and the system's
  // folders around the links.
  dest_ = "C:\\Apps\\" + sys_;
  log_path_ = InstallLogPath(dest_);
  uninstaller_ = dest_ + "\\" + Gbk("卸载.exe");
  ASSERT_TRUE(platform::CreateDirectory("C:\\Apps"));
  Install();
  RemovalReport report = Uninstall();
  EXPECT_TRUE(report.Complete());
  EXPECT_FALSE(platform::DirectoryExists(dest_));
  EXPECT_TRUE(platform::DirectoryExists("C:\\Apps"));
  EXPECT_TRUE(platform::DirectoryExists(ProgramsFolder()));
  EXPECT_TRUE(platform::DirectoryExists(platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false)));
}

TEST_F(UninstallTest, RefusesABadLogBeforeRemovingAnything) {
  Install();
  const std::string good = test::ReadHostFile(log_path_);
  std::string flipped = good;
  flipped[flipped.size() - 30] ^= 0x55;  // inside the last block's deflate data or trailer
  struct Case {
    const char* name;
    std::string bytes;  // "" with missing: no file at all
    bool missing;
    std::string message;
  } cases[] = {
      {"missing", "", true, "There is no install log " + log_path_ + "; nothing was removed"},
      {"cut short", good.substr(0, good.size() - 5), false,
       "The install log " + log_path_ + " is damaged (Stream read error); nothing was removed"},
      {"trailing bytes", good + "junk", false,
       "The install log " + log_path_ + " is damaged (bytes after the end of the log); nothing was removed"},
      {"not a log", "[Settings]\r\nA=1\r\n", false, ""},
      {"empty file", "", false, "The install log " + log_path_ + " is damaged (Stream read error); nothing was removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.missing) {
      ASSERT_TRUE(platform::DeleteFile(log_path_));
    } else {
      test::WriteHostFile(log_path_, c.bytes);
    }
    Snapshot before = Take(machine_);
    const std::string message = test::ErrorOf([&] { Uninstall(); });
    if (c.message.empty()) {
      EXPECT_TRUE(message.find("nothing was removed") != std::string::npos) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(Take(machine_), before);
  }
  test::WriteHostFile(log_path_, flipped);
  Snapshot before = Take(machine_);
  const std::string message = test::ErrorOf([&] { Uninstall(); });
  EXPECT_TRUE(message.starts_with("The install log " + log_path_ + " is damaged (")) << message;
  EXPECT_EQ(Take(machine_), before);
}

TEST_F(UninstallTest, RefusesTheLogOfAnInstallSomewhereElse) {
  Install();
  // A copy of the log beside another program: its file list names the
  // original log, not this one.
  const std::string copy = "C:\\Program Files\\Other\\INSTALL.LOG";
  test::WriteHostFile(copy, test::ReadHostFile(log_path_));
  Snapshot before = Take(machine_);
  EXPECT_EQ(test::ErrorOf([&] { CarryOut(PlanRemoval(ReadInstalledSystem(copy))); }),
            "The install log " + copy +
                " does not belong to an install in its folder (its file list does not name it); nothing was removed");
  EXPECT_EQ(Take(machine_), before);
  // The same log by another spelling of its path is its own.
  log_path_ = "c:/program files//" + sys_ + "\\install.log";
  EXPECT_TRUE(Uninstall().Complete());
  EXPECT_EQ(test::ErrorOf([&] { Uninstall(); }),
            "There is no install log " + log_path_ + "; nothing was removed");
}

TEST_F(UninstallTest, FilesInUseGoAtTheNextStartWithTheirFolders) {
  Install();
  // The host machine's stand-in for a file in use: one it may not delete.
  const std::string busy = dest_ + "\\data\\deep\\x.dat";
  fs::permissions(host::MapPath(busy), fs::perms::owner_write, fs::perm_options::remove);
  RemovalReport report = Uninstall();
  EXPECT_TRUE(report.Complete());
  EXPECT_TRUE(report.NeedsRestart());
  EXPECT_EQ(OutcomeOf(report, busy), Outcome::kAtRestart);
  EXPECT_EQ(OutcomeOf(report, dest_ + "\\data\\deep"), Outcome::kAtRestart);
  EXPECT_EQ(OutcomeOf(report, dest_ + "\\data"), Outcome::kAtRestart);
  EXPECT_EQ(OutcomeOf(report, dest_), Outcome::kAtRestart);
  EXPECT_EQ(test::ReadPosixFile(machine_ / "delete-at-restart.log"),
            platform::GbkToUtf8(busy + "\n" + dest_ + "\\data\\deep\n" + dest_ + "\\data\n" + dest_ + "\n"));
  EXPECT_FALSE(KeyExists(platform::RootKey::kLocalMachine, kUninstallKey + sys_));
}

TEST_F(UninstallTest, AFileThatCannotGoKeepsWhatItTakesToRunAgain) {
  Install();
  const std::string stuck = dest_ + "\\app.exe";
  fs::permissions(host::MapPath(stuck), fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directory(machine_ / "delete-at-restart.log");  // no restart can be arranged either
  RemovalReport report = Uninstall();
  EXPECT_FALSE(report.Complete());
  EXPECT_EQ(OutcomeOf(report, stuck), Outcome::kFailed);
  for (const std::string& kept : {uninstaller_, log_path_, kUninstallKeyPrefix + sys_}) {
    EXPECT_EQ(OutcomeOf(report, kept), Outcome::kKept) << kept;
    EXPECT_EQ(ReasonOf(report, kept), KeptBecause::kUnfinished) << kept;
  }
  EXPECT_TRUE(platform::FileExists(log_path_));
  EXPECT_TRUE(KeyExists(platform::RootKey::kLocalMachine, kUninstallKey + sys_));
  // Once the file may go, the uninstall runs again and finishes.
  fs::permissions(host::MapPath(stuck), fs::perms::owner_write, fs::perm_options::add);
  report = Uninstall();
  EXPECT_TRUE(report.Complete());
  EXPECT_EQ(OutcomeOf(report, files_[1]), Outcome::kAlreadyGone);
  EXPECT_FALSE(platform::DirectoryExists(dest_));
  EXPECT_FALSE(KeyExists(platform::RootKey::kLocalMachine, kUninstallKey + sys_));
}

TEST_F(UninstallTest, NeverTouchesTheSystemsOwnFoldersAndKeys) {
  InstallEngine engine;
  SeedInstall(engine, sys_, dest_, sys_);
  InstallLog& log = engine.log();
  for (const std::string& folder : {WindowsFolder(), SystemFolder(), std::string("C:\\Program Files"),
                                    std::string("C:\\"), ProgramsFolder(),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false)})
    log.RecordFolder(folder);
  log.RecordFolder("relative\\folder");
  log.RecordFile("relative.txt");
  test::WriteHostFile("C:\\relative.txt", "the host's current folder is C:\\");
  for (const char* key : {"HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft",
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                          "HKEY_CURRENT_USER\\Software\\Classes", "HKEY_CURRENT_USER", "HKEY_NOWHERE\\Software\\X"})
    log.RecordRegistryKey(key);
  WriteValue(platform::RootKey::kCurrentUser, "Software\\Classes\\.x", "", "x");
  ASSERT_TRUE(platform::CreateDirectory(dest_));
  log.SaveFile(log_path_, true);
  // On a fresh host machine Program Files, Programs and the Desktop are empty.
  RemovalReport report = Uninstall();
  EXPECT_TRUE(report.Complete());
  for (const std::string& folder : {WindowsFolder(), SystemFolder(), std::string("C:\\Program Files"),
                                    std::string("C:\\"), ProgramsFolder(),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false)}) {
    EXPECT_EQ(ReasonOf(report, folder), KeptBecause::kSystemFolder) << folder;
    EXPECT_TRUE(platform::DirectoryExists(folder)) << folder;
  }
  EXPECT_EQ(OutcomeOf(report, dest_), Outcome::kRemoved);
  EXPECT_EQ(ReasonOf(report, "relative.txt"), KeptBecause::kNotFullPath);
  EXPECT_EQ(ReasonOf(report, "relative\\folder"), KeptBecause::kNotFullPath);
  EXPECT_TRUE(platform::FileExists("C:\\relative.txt"));
  for (const char* key : {"HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft",
                          "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                          "HKEY_CURRENT_USER\\Software\\Classes", "HKEY_CURRENT_USER"})
    EXPECT_EQ(ReasonOf(report, key), KeptBecause::kSystemKey) << key;
  EXPECT_EQ(ReasonOf(report, "HKEY_NOWHERE\\Software\\X"), KeptBecause::kUnknownRoot);
  EXPECT_TRUE(KeyExists(platform::RootKey::kCurrentUser, "Software\\Classes\\.x"));
}

TEST_F(UninstallTest, TheRunningUninstallerLeavesItselfAndItsFoldersToItsCopy) {
  // The uninstaller in a sub-folder of the destination, as a publisher may
  // place it.
  uninstaller_ = dest_ + "\\bin\\" + Gbk("卸载.exe");
  Install();
  RemovalReport report = Uninstall(uninstaller_);
  EXPECT_TRUE(report.Complete());
  EXPECT_EQ(report.left_to_copy, (std::vector<std::string>{uninstaller_, dest_ + "\\bin", dest_}));
  EXPECT_EQ(OutcomeOf(report, uninstaller_), Outcome::kLeftToCopy);
  EXPECT_TRUE(platform::FileExists(uninstaller_));
  EXPECT_FALSE(platform::FileExists(log_path_));
  EXPECT_FALSE(KeyExists(platform::RootKey::kLocalMachine, kUninstallKey + sys_));

  RemovalReport finish = FinishRemoval(report.left_to_copy);
  EXPECT_TRUE(finish.Complete());
  EXPECT_EQ(finish.Count(Outcome::kRemoved), 3);
  EXPECT_FALSE(platform::DirectoryExists(dest_));
  EXPECT_TRUE(platform::DirectoryExists("C:\\Program Files"));
}

}  // namespace
}  // namespace quill
