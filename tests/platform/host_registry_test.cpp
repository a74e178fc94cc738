// The host registry, one REGEDIT4 file in the machine root: its text, its
// lock between processes, batches, damage and read-only keys.
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "base/error.h"
#include "machine_fixture.h"
#include "platform/host/registry_text.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill::testing {
namespace {

using platform::OpenRegistryKey;
using platform::RegAccess;
using platform::RegRead;
using platform::RootKey;

class HostRegistryTest : public MachineTest {
 protected:
  std::string RegFile() { return ReadPosix(root_ + "/registry.reg"); }
  static std::string Read(RootKey root, const std::string& path, const std::string& name, RegRead expect = RegRead::kOk) {
    auto key = OpenRegistryKey(root, path, RegAccess::kRead, false);
    if (key == nullptr) return "(no key)";
    std::string value = "(unset)";
    EXPECT_EQ(key->ReadString(name, value), expect) << path << " " << name;
    return value;
  }
};

// Each kind of machine starts with its program folders per registry view
// and its processor, and keeps its kind when it is selected again.
TEST_F(HostRegistryTest, ANewMachineKnowsItsProgramFolders) {
  const std::string version = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const std::string environment = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n";
  struct Case {
    host::MachineKind kind;
    const char *file, *program_files, *program_files64, *common_files64;
  } cases[] = {
      {host::MachineKind::kWindows32,
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
       "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\r\n"
       "\"CommonFilesDir\"=\"C:\\\\Program Files\\\\Common Files\"\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n"
       "\"PROCESSOR_ARCHITECTURE\"=\"x86\"\r\n\r\n",
       "C:\\Program Files", "C:\\Program Files", "C:\\Program Files\\Common Files"},
      {host::MachineKind::kWindows64,
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
       "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\r\n"
       "\"CommonFilesDir\"=\"C:\\\\Program Files\\\\Common Files\"\r\n"
       "\"ProgramFilesDir (x86)\"=\"C:\\\\Program Files (x86)\"\r\n"
       "\"CommonFilesDir (x86)\"=\"C:\\\\Program Files (x86)\\\\Common Files\"\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion]\r\n"
       "\"ProgramFilesDir\"=\"C:\\\\Program Files (x86)\"\r\n"
       "\"CommonFilesDir\"=\"C:\\\\Program Files (x86)\\\\Common Files\"\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n"
       "\"PROCESSOR_ARCHITECTURE\"=\"AMD64\"\r\n\r\n",
       "C:\\Program Files (x86)", "C:\\Program Files", "C:\\Program Files\\Common Files"},
  };
  for (const Case& c : cases) {
    test::ScratchMachine machine("quill-kind", c.kind);
    SCOPED_TRACE(machine.root());
    EXPECT_EQ(test::ReadPosixFile(machine / "registry.reg"), std::string("REGEDIT4\r\n\r\n") + c.file);
    EXPECT_EQ(Read(RootKey::kLocalMachine, version, "ProgramFilesDir"), c.program_files);
    EXPECT_EQ(Read(RootKey::kLocalMachine64, version, "ProgramFilesDir"), c.program_files64);
    EXPECT_EQ(Read(RootKey::kLocalMachine64, version, "CommonFilesDir"), c.common_files64);
    const host::MachineKind other = c.kind == host::MachineKind::kWindows32 ? host::MachineKind::kWindows64
                                                                             : host::MachineKind::kWindows32;
    host::SetMachineRoot(machine.root(), other);
    EXPECT_EQ(host::CurrentMachineKind(), c.kind);
  }
}

// Where a key of either view is kept: on a 64-bit machine the 32-bit view of
// HKLM\SOFTWARE lives under WOW6432Node, but for the keys Windows shares;
// on a 32-bit machine both views are the one registry.
TEST_F(HostRegistryTest, RegistryViewsOfEachKindOfMachine) {
  struct Case {
    RootKey root;
    const char *path, *on32, *on64;
  } cases[] = {
      {RootKey::kLocalMachine, "SOFTWARE\\App", "HKEY_LOCAL_MACHINE\\SOFTWARE\\App",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\App"},
      {RootKey::kLocalMachine, "software\\App\\Sub", "HKEY_LOCAL_MACHINE\\software\\App\\Sub",
       "HKEY_LOCAL_MACHINE\\software\\WOW6432Node\\App\\Sub"},
      {RootKey::kLocalMachine64, "SOFTWARE\\App", "HKEY_LOCAL_MACHINE\\SOFTWARE\\App",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\App"},
      {RootKey::kLocalMachine, "SOFTWARE\\Classes\\.txt", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt"},
      {RootKey::kLocalMachine, "SOFTWARE\\WOW6432Node\\App", "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\App",
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\App"},
      {RootKey::kLocalMachine, "SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE", "HKEY_LOCAL_MACHINE\\SOFTWARE"},
      {RootKey::kLocalMachine, "SYSTEM\\App", "HKEY_LOCAL_MACHINE\\SYSTEM\\App", "HKEY_LOCAL_MACHINE\\SYSTEM\\App"},
      {RootKey::kCurrentUser, "Software\\App", "HKEY_CURRENT_USER\\Software\\App", "HKEY_CURRENT_USER\\Software\\App"},
      {RootKey::kClassesRoot64, "\\.txt\\", "HKEY_CLASSES_ROOT\\.txt", "HKEY_CLASSES_ROOT\\.txt"},
  };
  for (host::MachineKind kind : {host::MachineKind::kWindows32, host::MachineKind::kWindows64}) {
    test::ScratchMachine machine("quill-views", kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(platform::RootKeyName(c.root)) + "\\" + c.path);
      const std::string stored = kind == host::MachineKind::kWindows32 ? c.on32 : c.on64;
      EXPECT_EQ(host::StoredKeyPath(c.root, c.path), stored);
    }
    // Through the platform: the two views of one path are two keys on a
    // 64-bit machine and one on a 32-bit machine; each deletes in its own.
    ASSERT_TRUE(OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE\\App", RegAccess::kFull, true)->WriteString("v", "32"));
    ASSERT_TRUE(OpenRegistryKey(RootKey::kLocalMachine64, "SOFTWARE\\App", RegAccess::kFull, true)->WriteString("w", "64"));
    const bool one = kind == host::MachineKind::kWindows32;
    EXPECT_EQ(Read(RootKey::kLocalMachine, "SOFTWARE\\App", "w", one ? RegRead::kOk : RegRead::kMissing),
              one ? "64" : "(unset)");
    EXPECT_EQ(Read(RootKey::kLocalMachine64, "SOFTWARE\\WOW6432Node\\App", "v"), one ? "(no key)" : "32");
    EXPECT_TRUE(platform::DeleteRegistryKey(RootKey::kLocalMachine64, "SOFTWARE\\App"));
    EXPECT_EQ(Read(RootKey::kLocalMachine, "SOFTWARE\\App", "v"), one ? "(no key)" : "32");
    // quill reg lists the file as it is, a 64-bit root under its ordinary name.
    EXPECT_EQ(host::RegistryText("HKEY_LOCAL_MACHINE64\\SOFTWARE\\WOW6432Node\\App"),
              one ? "" : "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\App]\r\n\"v\"=\"32\"\r\n\r\n");
  }
}

TEST_F(HostRegistryTest, ValuesRoundTripThroughTheFile) {
  auto key = OpenRegistryKey(RootKey::kCurrentUser, "Software\\Quill\\Test", RegAccess::kFull, true);
  ASSERT_NE(key, nullptr);
  struct Case {
    std::string name, value;
  } cases[] = {
      {"Path", "C:\\Program Files\\App\\"},
      {"Quoted", "say \"hi\" \\\" end"},
      {"", "the default value"},
      {"Chinese", "\xD6\xD0\xCE\xC4"},
      {"Trail5C", "\x81\x5C\x81\x5C\\"},          // trail bytes 0x5C are no backslashes
      {"Lines", "one\r\ntwo\nthree"},           // cannot stand in a quoted line
      {"Empty", ""},
      {"\xD6\xD0 \"name\"", "v"},               // names are escaped like values
  };
  for (const Case& c : cases) ASSERT_TRUE(key->WriteString(c.name, c.value)) << c.name;
  ASSERT_TRUE(key->WriteDword("Count", 12));
  ASSERT_TRUE(key->WriteDword("Max", 0xFFFFFFFFu));
  for (const Case& c : cases) EXPECT_EQ(Read(RootKey::kCurrentUser, "SOFTWARE\\quill\\TEST", c.name), c.value) << c.name;

  const std::string file = RegFile();
  for (const char* line : {"\"Path\"=\"C:\\\\Program Files\\\\App\\\\\"\r\n", "\"Quoted\"=\"say \\\"hi\\\" \\\\\\\" end\"\r\n",
                           "@=\"the default value\"\r\n", "\"Trail5C\"=\"\x81\x5C\x81\x5C\\\\\"\r\n",
                           "\"Lines\"=hex(1):6f,6e,65,0d,0a,74,77,6f,0a,74,68,72,65,65,00\r\n",
                           "\"Count\"=dword:0000000c\r\n", "\"Max\"=dword:ffffffff\r\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
  }
}

// Keys on the way have no lines of their own; a key opened in another case
// is the one the file has.
TEST_F(HostRegistryTest, ParentKeysHaveNoLinesAndAnotherCaseAddsNoSecondKey) {
  ASSERT_NE(OpenRegistryKey(RootKey::kCurrentUser, "Software\\A\\B\\C", RegAccess::kFull, true), nullptr);
  EXPECT_NE(OpenRegistryKey(RootKey::kCurrentUser, "Software\\A\\", RegAccess::kRead, false), nullptr);
  auto again = OpenRegistryKey(RootKey::kCurrentUser, "software\\a\\b\\c", RegAccess::kFull, true);
  ASSERT_TRUE(again->WriteString("v", "1"));
  const std::string file = RegFile();
  EXPECT_EQ(file.find("[HKEY_CURRENT_USER\\software"), std::string::npos) << file;
  EXPECT_EQ(file.find("[HKEY_CURRENT_USER\\Software\\A]"), std::string::npos) << file;
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\A\\B\\C]\r\n\"v\"=\"1\"\r\n"), std::string::npos) << file;
}

TEST_F(HostRegistryTest, ReadOnlyKeysRefuseWritesAndCreation) {
  WritePosix(root_ + "/registry.readonly", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked\r\n\r\nHKEY_CLASSES_ROOT\n");
  auto locked_parent = OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE", RegAccess::kFull, false);
  ASSERT_NE(locked_parent, nullptr);  // exists as the parent of the seeded key
  EXPECT_TRUE(locked_parent->WriteString("free", "yes"));
  EXPECT_EQ(OpenRegistryKey(RootKey::kLocalMachine, "software\\LOCKED", RegAccess::kFull, true), nullptr);
  EXPECT_EQ(OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE\\Locked\\Sub", RegAccess::kFull, true), nullptr);
  EXPECT_EQ(OpenRegistryKey(RootKey::kClassesRoot, ".txt", RegAccess::kFull, true), nullptr);
  EXPECT_NE(OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE\\LockedOut", RegAccess::kFull, true), nullptr);

  // A read-only key that exists opens with full access; its writes are refused.
  WritePosix(root_ + "/registry.reg",
             "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Locked\\Deep]\r\n\"v\"=\"old\"\r\n\r\n");
  auto key = OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE\\Locked", RegAccess::kFull, false);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->WriteString("v", "new"));
  auto deep = OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE\\Locked\\Deep", RegAccess::kFull, true);
  ASSERT_NE(deep, nullptr);
  EXPECT_FALSE(deep->WriteDword("v", 1));
  EXPECT_EQ(Read(RootKey::kLocalMachine, "SOFTWARE\\Locked\\Deep", "v"), "old");
}

TEST_F(HostRegistryTest, EveryChangeLeavesAWholeFileAndNoTemporaryFiles) {
  auto key = OpenRegistryKey(RootKey::kCurrentUser, "Software\\Many", RegAccess::kFull, true);
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(key->WriteDword("v" + std::to_string(i), static_cast<uint32_t>(i)));
  const std::string file = RegFile();
  EXPECT_EQ(file.rfind("REGEDIT4\r\n\r\n", 0), 0u);
  host::registry::Document doc = host::registry::Parse(file);
  ASSERT_NE(host::registry::FindKey(doc, "HKEY_CURRENT_USER\\Software\\Many"), nullptr);
  EXPECT_EQ(host::registry::FindKey(doc, "HKEY_CURRENT_USER\\Software\\Many")->values.size(), 30u);
  EXPECT_EQ(host::registry::Render(doc), file);  // what is read renders back byte for byte
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_)) {
    ++entries;
    EXPECT_TRUE(e.path().filename() == "registry.reg" || e.path().filename() == "drive_c") << e.path();
  }
  EXPECT_EQ(entries, 2);
}

TEST_F(HostRegistryTest, WhatIsReadRendersToATextThatReadsBack) {
  // hex(1) data may hold any bytes; one ending in half a GBK character was
  // written in quotes, and the lead byte took the closing quote with it.
  for (const std::string text : {std::string("REGEDIT4\n[H]\n\"\"=hex(1):EE\n"),
                                 std::string("REGEDIT4\n[H]\n\"a\"=hex(1):41,b9,00\n"),
                                 std::string("REGEDIT4\n[H]\n\"a\"=hex(1):41,0d,42\n")}) {
    SCOPED_TRACE(text);
    host::registry::Document doc = host::registry::Parse(text);
    const std::string rendered = host::registry::Render(doc);
    EXPECT_EQ(host::registry::Render(host::registry::Parse(rendered)), rendered);
  }
}

TEST_F(HostRegistryTest, ParsesWhatRegeditWrites) {
  // LF line ends, a hex list running over lines, a value type of its own,
  // a deleted key and comments.
  const std::string text =
      "REGEDIT4\n\n; comment\n[HKEY_CURRENT_USER\\Software\\X]\n\"S\"=\"a\\\\b\"\n"
      "\"Bin\"=hex:01,02,\\\n  03,04\n\"Exp\"=hex(2):25,00\n\"Sz\"=hex(1):41,42,\\\n  00\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\n\"lost\"=\"x\"\n";
  host::registry::Document doc = host::registry::Parse(text);
  ASSERT_EQ(doc.keys.size(), 1u);
  const auto& values = doc.keys[0].values;
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].text, "a\\b");
  EXPECT_EQ(values[1].kind, host::registry::Value::Kind::kOther);
  EXPECT_EQ(values[1].text, "hex:01,02,03,04");
  EXPECT_EQ(values[3].kind, host::registry::Value::Kind::kString);
  EXPECT_EQ(values[3].text, "AB");
  // An unknown type is kept as written and reads as the wrong type.
  WritePosix(root_ + "/registry.reg", text);
  EXPECT_EQ(Read(RootKey::kCurrentUser, "Software\\X", "Exp", RegRead::kWrongType), "(unset)");
  ASSERT_TRUE(OpenRegistryKey(RootKey::kCurrentUser, "Software\\X", RegAccess::kFull, false)->WriteDword("n", 1));
  EXPECT_NE(RegFile().find("\"Exp\"=hex(2):25,00\r\n"), std::string::npos);
}

TEST_F(HostRegistryTest, RegistryTextShowsAKeyAndWhatIsBelowIt) {
  ASSERT_TRUE(OpenRegistryKey(RootKey::kCurrentUser, "Software\\App\\Sub", RegAccess::kFull, true)->WriteString("a", "1"));
  ASSERT_TRUE(OpenRegistryKey(RootKey::kCurrentUser, "Software\\Apple", RegAccess::kFull, true)->WriteString("b", "2"));
  EXPECT_EQ(host::RegistryText("HKCU\\software\\app"),
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\App]\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\App\\Sub]\r\n\"a\"=\"1\"\r\n\r\n")
      << "the key itself has no lines, so its header comes first";
  EXPECT_EQ(host::RegistryText(), RegFile());
  EXPECT_EQ(host::RegistryText("HKEY_CURRENT_USER\\Software\\Nope"), "");
  EXPECT_EQ(host::RegistryText("HKEY_NOWHERE"), "");
  EXPECT_EQ(host::RegistryText("HKEY_USERS"), "REGEDIT4\r\n\r\n[HKEY_USERS]\r\n\r\n");
}

TEST_F(HostRegistryTest, ADamagedFileIsAnErrorAndIsNeverReplaced) {
  const struct {
    const char* what;
    std::string text;
    int line;
  } cases[] = {
      {"empty", "", 1},
      {"no header", "garbage\r\n", 1},
      {"byte order mark", "\xEF\xBB\xBFREGEDIT4\r\n", 1},
      {"stray line", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"1\"\r\nnot a line\r\n", 5},
      {"value before any key", "REGEDIT4\n\"a\"=\"1\"\n", 2},
      {"unclosed quote", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"open\n", 3},
      {"bad dword", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"a\"=dword:xyz\n", 3},
      {"text behind a string", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"1\" junk\n", 3},
      {"unknown data", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"a\"=12\n", 3},
      {"unclosed key", "REGEDIT4\n[HKEY_CURRENT_USER\\X\n", 2},
      {"bad hex over two lines", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"b\"=hex:01,\\\n  zz\n", 3},
      {"after a hex list", "REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"b\"=hex:01,\\\n  02\r\nbad\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WritePosix(root_ + "/registry.reg", c.text);
    const std::string message = "registry.reg is damaged at line " + std::to_string(c.line);
    EXPECT_EQ(test::ErrorOf([] { platform::OpenRegistryKey(RootKey::kCurrentUser, "Software\\Y", RegAccess::kFull, true); }),
              message);
    EXPECT_EQ(test::ErrorOf([] { platform::RegistryBatch batch; }), message);
    EXPECT_EQ(test::ErrorOf([] { host::RegistryText(); }), message);
    EXPECT_EQ(RegFile(), c.text);
  }
  // A key opened while the file was whole fails its write once it is not.
  WritePosix(root_ + "/registry.reg", "REGEDIT4\r\n");
  auto key = OpenRegistryKey(RootKey::kCurrentUser, "", RegAccess::kFull, false);
  ASSERT_NE(key, nullptr);
  WritePosix(root_ + "/registry.reg", "junk");
  EXPECT_EQ(test::ErrorOf([&] { key->WriteString("v", "x"); }), "registry.reg is damaged at line 1");
  EXPECT_EQ(RegFile(), "junk");
}

// Key and value names have no escaped form in the file. One it cannot carry
// used to be written all the same (a key ending in a lead byte took its ']'
// along), and from then on every command found registry.reg damaged. Now the
// write is refused, naming the key and the value, and the batch it belongs
// to saves nothing.
TEST_F(HostRegistryTest, NamesTheFileCannotCarryAreRefusedBeforeAnythingIsWritten) {
  const std::string nul("a\0b", 3);
  const struct {
    const char* what;
    std::string key, name, message;
  } cases[] = {
      {"the failing install's record", "SOFTWARE\\e_\xD6\xD0\x81", "v\x81",
       "registry.reg cannot hold the key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\e_\xD6\xD0\\x81\" (for the value "
       "\"v\\x81\"): it ends in half a GBK character; registry.reg is left as it was"},
      {"a value ending in a lead byte", "SOFTWARE\\Ok", "v\x81",
       "registry.reg cannot hold the value \"v\\x81\" of the key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Ok\": it ends "
       "in half a GBK character; registry.reg is left as it was"},
      {"a key with a line break", "SOFTWARE\\a\r\nb", "v",
       "registry.reg cannot hold the key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\a\\x0D\\x0Ab\" (for the value \"v\"): it "
       "holds a line break; registry.reg is left as it was"},
      {"a value with a line feed", "SOFTWARE\\Ok", "a\nb",
       "registry.reg cannot hold the value \"a\\x0Ab\" of the key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Ok\": it holds "
       "a line break; registry.reg is left as it was"},
      {"a value with a NUL", "SOFTWARE\\Ok", nul,
       "registry.reg cannot hold the value \"a\\x00b\" of the key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Ok\": it holds "
       "a NUL; registry.reg is left as it was"},
      {"a key with a NUL", "SOFTWARE\\" + nul, "v",
       "registry.reg cannot hold the key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\a\\x00b\" (for the value \"v\"): it "
       "holds a NUL; registry.reg is left as it was"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = RegFile();
    EXPECT_EQ(test::ErrorOf([&] {
                platform::RegistryBatch batch;
                auto good = OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE\\Earlier", RegAccess::kFull, true);
                ASSERT_TRUE(good->WriteString("first", "1"));
                auto key = OpenRegistryKey(RootKey::kLocalMachine, c.key, RegAccess::kFull, true);
                ASSERT_NE(key, nullptr);
                key->WriteString(c.name, "data");
                batch.Commit();
              }),
              c.message);
    EXPECT_EQ(RegFile(), before) << "the earlier value of the batch is not saved either";
    // Outside a batch the write is refused alike (opening made the key if
    // the file can carry it); the file still reads.
    auto key = OpenRegistryKey(RootKey::kLocalMachine, c.key, RegAccess::kFull, true);
    const std::string opened = RegFile();
    EXPECT_EQ(test::ErrorOf([&] { key->WriteDword(c.name, 1); }), c.message);
    EXPECT_EQ(RegFile(), opened);
    EXPECT_EQ(host::RegistryText(), opened);
  }
}

// Names at the edge of those rules stand in the file as they are and read
// back exactly.
TEST_F(HostRegistryTest, NamesNextToTheDelimitersReadBackExactly) {
  const struct {
    const char* what;
    std::string key, name;
  } cases[] = {
      {"trail bytes ']' and '\"' end the names", "Software\\k\x81]", "v\x81\""},
      {"trail byte '\\' ends the names", "Software\\k\x81\\", "v\x81\\"},
      {"a ']' inside a key", "Software\\a]b", "]"},
      {"whole Chinese characters at the end", "Software\\\xD6\xD0", "\xCE\xC4"},
      {"blanks at the ends", "Software\\ k ", " v "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto key = OpenRegistryKey(RootKey::kCurrentUser, c.key, RegAccess::kFull, true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->WriteString(c.name, "x"));
    host::registry::Document doc = host::registry::Parse(RegFile());
    const host::registry::Key* found = host::registry::FindKey(doc, "HKEY_CURRENT_USER\\" + c.key);
    ASSERT_NE(found, nullptr) << RegFile();
    EXPECT_EQ(found->path, "HKEY_CURRENT_USER\\" + c.key);
    ASSERT_EQ(found->values.size(), 1u);
    EXPECT_EQ(found->values[0].name, c.name);
  }
}

// The last guard: a document that would not read back is never written.
TEST_F(HostRegistryTest, ATextThatWouldNotReadBackIsNeverRendered) {
  host::registry::Document doc;
  doc.keys.push_back(host::registry::Key{"HKEY_CURRENT_USER\\Fine", {}});
  doc.keys.push_back(host::registry::Key{"HKEY_CURRENT_USER\\Bad\x81", {}});
  EXPECT_EQ(test::ErrorOf([&] { host::registry::RenderChecked(doc); }),
            "registry.reg would not read back as written, from the key \"HKEY_CURRENT_USER\\Bad\\x81\" on; it is "
            "left as it was");
  doc.keys.pop_back();
  EXPECT_EQ(host::registry::RenderChecked(doc), host::registry::Render(doc));
}

// A batch reads the file once and writes it once, at its end.
TEST_F(HostRegistryTest, ABatchWritesOnceAtItsEnd) {
  const std::string before = RegFile();
  {
    platform::RegistryBatch batch;
    auto key = OpenRegistryKey(RootKey::kCurrentUser, "Software\\Batch", RegAccess::kFull, true);
    ASSERT_NE(key, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(key->WriteDword("v" + std::to_string(i), static_cast<uint32_t>(i)));
    EXPECT_EQ(RegFile(), before) << "nothing is written before the batch ends";
    EXPECT_EQ(Read(RootKey::kCurrentUser, "Software\\Batch", "v7", RegRead::kWrongType), "(unset)");
    {
      platform::RegistryBatch nested;  // ends with the outer one
      ASSERT_TRUE(key->WriteString("text", "t"));
      nested.Commit();
    }
    EXPECT_EQ(RegFile(), before);
    batch.Commit();
  }
  host::registry::Document doc = host::registry::Parse(RegFile());
  ASSERT_NE(host::registry::FindKey(doc, "HKEY_CURRENT_USER\\Software\\Batch"), nullptr);
  EXPECT_EQ(host::registry::FindKey(doc, "HKEY_CURRENT_USER\\Software\\Batch")->values.size(), 301u);

  // A batch that ends by an error keeps what was written before it.
  try {
    platform::RegistryBatch batch;
    OpenRegistryKey(RootKey::kCurrentUser, "Software\\Failed", RegAccess::kFull, true)->WriteString("kept", "1");
    throw Error("a later record fails");
  } catch (const Error&) {
  }
  EXPECT_EQ(Read(RootKey::kCurrentUser, "Software\\Failed", "kept"), "1");
}

// Installs running at once each read, change and write the whole file: a
// lock between processes keeps every one's values.
TEST_F(HostRegistryTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kValues = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      const std::string path = "Software\\Parallel\\P" + std::to_string(p);
      for (int i = 0; i < kValues; ++i) {
        auto key = OpenRegistryKey(RootKey::kCurrentUser, path, RegAccess::kFull, true);
        failures += !(key && key->WriteDword("single" + std::to_string(i), static_cast<uint32_t>(i)));
      }
      try {
        platform::RegistryBatch batch;
        auto key = OpenRegistryKey(RootKey::kCurrentUser, path, RegAccess::kFull, true);
        for (int i = 0; i < kValues; ++i) failures += !key->WriteString("batched" + std::to_string(i), "b");
        batch.Commit();
      } catch (const Error&) {
        ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  host::registry::Document doc = host::registry::Parse(RegFile());
  for (int p = 0; p < kProcesses; ++p) {
    const host::registry::Key* key =
        host::registry::FindKey(doc, "HKEY_CURRENT_USER\\Software\\Parallel\\P" + std::to_string(p));
    ASSERT_NE(key, nullptr) << p;
    EXPECT_EQ(key->values.size(), 2u * kValues) << p;
  }
}

}  // namespace
}  // namespace quill::testing
