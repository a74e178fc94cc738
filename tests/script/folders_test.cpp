// The folder functions and temporary names, each against a fresh host machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "script/folders.h"
#include "script/system_macros.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class FoldersTest : public ::testing::Test {
 protected:
  // A fresh folder for the next machine; the earlier ones go at the end.
  void SetUp() override { roots_.emplace_back("quill-folders"); }

  // Lays the machine out; a registry file written before stays as it is.
  void StartMachine(host::MachineKind kind = host::MachineKind::kWindows32) {
    host::SetMachineRoot(roots_.back().path(), kind);
  }

  void WriteRegistryFile(const std::string& text) {
    test::WritePosixFile(roots_.back() / "registry.reg", text);
  }

  std::unique_ptr<platform::RegistryKey> VersionKey() {
    return platform::OpenRegistryKey(platform::RootKey::kLocalMachine, kVersionKey,
                                     platform::RegAccess::kFull, true);
  }

  std::deque<test::ScratchFolder> roots_;
};

TEST_F(FoldersTest, SystemFolders) {
  StartMachine();
  EXPECT_EQ(WindowsFolder(), "C:\\Windows");
  EXPECT_EQ(SystemFolder(), "C:\\Windows\\System32");
  EXPECT_EQ(ProgramsFolder(),
            std::string("C:\\Users\\") + host::kUserName +
                "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
  const std::string temp = TempFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(platform::DirectoryExists(temp));
}

TEST_F(FoldersTest, ProgramFilesDirIsReadAfreshEachCall) {
  StartMachine();
  EXPECT_EQ(ProgramFilesFolder(), "C:\\Program Files");
  auto key = VersionKey();
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("ProgramFilesDir", "D:\\\xB3\xCC\xD0\xF2"));  // GBK
  EXPECT_EQ(ProgramFilesFolder(), "D:\\\xB3\xCC\xD0\xF2");
  EXPECT_EQ(ExpandSystemMacros("%PROGRAMFILES%\\Demo"), "D:\\\xB3\xCC\xD0\xF2\\Demo");
}

TEST_F(FoldersTest, ProgramFilesDirMissingLeavesTheMacro) {
  // One registry without the key, one with the key but without the value.
  const char* const registries[] = {
      "REGEDIT4\r\n\r\n",
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
      "\"Other\"=\"x\"\r\n\r\n",
  };
  for (const char* registry : registries) {
    SCOPED_TRACE(registry);
    SetUp();
    WriteRegistryFile(registry);
    StartMachine();
    EXPECT_EQ(ProgramFilesFolder(), "");
    EXPECT_EQ(ExpandSystemMacros("%PROGRAMFILES%\\Demo"), "%PROGRAMFILES%\\Demo");
  }
  // Asking for the folder never creates the key.
  SetUp();
  WriteRegistryFile(registries[0]);
  StartMachine();
  ProgramFilesFolder();
  EXPECT_FALSE(platform::OpenRegistryKey(platform::RootKey::kLocalMachine, kVersionKey,
                                         platform::RegAccess::kRead, false));
}

TEST_F(FoldersTest, ProgramFilesDirOfAnotherTypeIsAnError) {
  StartMachine();
  auto key = VersionKey();
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteDword("ProgramFilesDir", 5));
  EXPECT_EQ(test::ErrorOf([] { ProgramFilesFolder(); }), "Invalid data type for 'ProgramFilesDir'");
}

// The folders of 64-bit programs come from the 64-bit registry view: apart
// from the installer's own on a 64-bit machine, the same on a 32-bit one.
TEST_F(FoldersTest, The64BitProgramFoldersOfEachKindOfMachine) {
  struct Case {
    host::MachineKind kind;
    const char *program_files, *program_files64, *common_files64;
  } cases[] = {
      {host::MachineKind::kWindows32, "C:\\Program Files", "C:\\Program Files", "C:\\Program Files\\Common Files"},
      {host::MachineKind::kWindows64, "C:\\Program Files (x86)", "C:\\Program Files",
       "C:\\Program Files\\Common Files"},
  };
  for (const Case& c : cases) {
    SetUp();
    StartMachine(c.kind);
    EXPECT_EQ(ExpandSystemMacros("%PROGRAMFILES%\\Demo"), std::string(c.program_files) + "\\Demo");
    EXPECT_EQ(ExpandSystemMacros("%PROGRAMFILES64%\\Demo"), std::string(c.program_files64) + "\\Demo");
    EXPECT_EQ(ExpandSystemMacros("%COMMONFILES64%"), c.common_files64);
    EXPECT_EQ(ExpandSystemMacros("%programfiles64%\\Demo"), "%programfiles64%\\Demo");
  }
  // A machine whose registry lacks them leaves the macros in the text.
  SetUp();
  WriteRegistryFile("REGEDIT4\r\n\r\n");
  StartMachine();
  EXPECT_EQ(ExpandSystemMacros("%PROGRAMFILES64%\\Demo"), "%PROGRAMFILES64%\\Demo");
  EXPECT_EQ(ExpandSystemMacros("%COMMONFILES64%\\Demo"), "%COMMONFILES64%\\Demo");
}

TEST_F(FoldersTest, NewTempFile) {
  StartMachine();
  const std::string first = NewTempFile(TempFolder(), "~OLH", 0);
  const std::string second = NewTempFile(TempFolder(), "~OLH", 0);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(TempFolder() + "~OL", 0), 0u) << first;
  EXPECT_TRUE(platform::FileExists(first));
  EXPECT_TRUE(platform::FileExists(second));

  EXPECT_EQ(NewTempFile("C:\\No\\Such\\Folder", "~OLH", 0), "");
}

TEST_F(FoldersTest, ListProgramGroups) {
  StartMachine();
  const std::string programs = ProgramsFolder();
  ASSERT_TRUE(platform::CreateDirectory(programs + "\\Alpha"));
  ASSERT_TRUE(platform::CreateDirectory(programs + "\\\xD3\xA6\xD3\xC3"));  // GBK
  ASSERT_TRUE(platform::CreateDirectory(programs + "\\.hidden"));
  platform::CreateFileExclusive(programs + "\\file.lnk");
  const std::string common =
      platform::SpecialFolderPath(platform::SpecialFolder::kCommonPrograms, false);
  ASSERT_FALSE(common.empty());
  ASSERT_TRUE(platform::CreateDirectory(common + "\\Shared"));

  std::vector<std::string> names = {"kept"};
  ListProgramGroups(names, 0);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "kept");
  std::vector<std::string> added(names.begin() + 1, names.end());
  std::sort(added.begin(), added.end());
  // Anything the fresh machine puts there itself may show up too; these must.
  for (const char* name : {"Alpha", "\xD3\xA6\xD3\xC3", ".hidden"}) {
    EXPECT_TRUE(std::binary_search(added.begin(), added.end(), std::string(name))) << name;
  }
  for (const char* name : {".", "..", "file.lnk", "Shared"}) {
    EXPECT_FALSE(std::binary_search(added.begin(), added.end(), std::string(name))) << name;
  }

  std::vector<std::string> common_names;
  ListProgramGroups(common_names, 1);
  EXPECT_NE(std::find(common_names.begin(), common_names.end(), "Shared"), common_names.end());
  EXPECT_EQ(std::find(common_names.begin(), common_names.end(), "Alpha"), common_names.end());
}

TEST_F(FoldersTest, ListSpecialSubFoldersWithoutTheFolder) {
  StartMachine();
  std::filesystem::remove_all(host::MapPath(ProgramsFolder()));
  std::vector<std::string> names = {"kept"};
  ListProgramGroups(names, 0);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
  ListProgramGroups(names, 7);
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace quill
