#include "base/error.h"
#include "machine_fixture.h"
#include "platform/host/registry_text.h"

namespace quill::testing {
namespace {

using platform::OpenRegistryKey;
using platform::RegAccess;
using platform::RegRead;
using platform::RootKey;

class RegistryTest : public MachineTest {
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

TEST_F(RegistryTest, ANewMachineKnowsProgramFiles) {
  EXPECT_EQ(Read(RootKey::kLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"),
            "C:\\Program Files");
  EXPECT_EQ(RegFile(),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"
            "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\r\n\r\n");
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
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

TEST_F(RegistryTest, ReadingADwordAsTextIsTheWrongType) {
  auto key = OpenRegistryKey(RootKey::kLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", RegAccess::kFull, false);
  ASSERT_TRUE(key->WriteDword("ProgramFilesDir", 5));
  std::string value = "untouched";
  EXPECT_EQ(key->ReadString("programfilesdir", value), RegRead::kWrongType);
  EXPECT_EQ(key->ReadString("Nothing", value), RegRead::kMissing);
  EXPECT_EQ(value, "untouched");
}

TEST_F(RegistryTest, KeysOpenCreateAndCompareWithoutCase) {
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, "Software\\Missing", RegAccess::kFull, false), nullptr);
  ASSERT_NE(OpenRegistryKey(RootKey::kCurrentUser, "Software\\A\\B\\C", RegAccess::kFull, true), nullptr);
  // Parents exist without lines of their own; the root always exists.
  EXPECT_NE(OpenRegistryKey(RootKey::kCurrentUser, "SOFTWARE\\a", RegAccess::kRead, false), nullptr);
  EXPECT_NE(OpenRegistryKey(RootKey::kUsers, "", RegAccess::kRead, false), nullptr);
  // "Software\\AB" is no parent of "Software\\A\\B".
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, "Software\\A\\", RegAccess::kRead, false) == nullptr, false);
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, "Software\\AB", RegAccess::kRead, false), nullptr);
  // The same key under another root is another key.
  EXPECT_EQ(OpenRegistryKey(RootKey::kLocalMachine, "Software\\A", RegAccess::kRead, false), nullptr);
  // Opening in another case adds no second key.
  auto again = OpenRegistryKey(RootKey::kCurrentUser, "software\\a\\b\\c", RegAccess::kFull, true);
  ASSERT_TRUE(again->WriteString("v", "1"));
  const std::string file = RegFile();
  EXPECT_EQ(file.find("[HKEY_CURRENT_USER\\software"), std::string::npos) << file;
  EXPECT_EQ(Read(RootKey::kCurrentUser, "Software\\A\\B\\C", "V"), "1");
}

TEST_F(RegistryTest, KeysOpenedForReadingRefuseWrites) {
  auto key = OpenRegistryKey(RootKey::kCurrentUser, "Software\\R", RegAccess::kRead, true);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->WriteString("x", "y"));
  EXPECT_FALSE(key->WriteDword("x", 1));
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWritesAndCreation) {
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

TEST_F(RegistryTest, EveryChangeLeavesAWholeFileAndNoTemporaryFiles) {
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

TEST_F(RegistryTest, ParsesWhatRegeditWrites) {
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

TEST_F(RegistryTest, RegistryTextShowsAKeyAndWhatIsBelowIt) {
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

}  // namespace
}  // namespace quill::testing
