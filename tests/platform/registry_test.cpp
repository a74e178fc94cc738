// Registry keys and values: the contract both platforms keep. Every key is
// made below the fixture's own key, which goes when the test ends.
#include "base/error.h"
#include "platform_fixture.h"

namespace quill::test {
namespace {

using platform::OpenRegistryKey;
using platform::RegAccess;
using platform::RegRead;
using platform::RootKey;

class RegistryTest : public PlatformTest {
 protected:
  static std::string Key(const std::string& below) { return std::string(kTestKey) + "\\" + below; }
  static std::string Read(const std::string& path, const std::string& name, RegRead expect = RegRead::kOk) {
    auto key = OpenRegistryKey(RootKey::kCurrentUser, path, RegAccess::kRead, false);
    if (key == nullptr) return "(no key)";
    std::string value = "(unset)";
    EXPECT_EQ(key->ReadString(name, value), expect) << path << " " << name;
    return value;
  }
};

TEST_F(RegistryTest, ValuesRoundTrip) {
  const std::string path = Key(kZhongWen);
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, path, RegAccess::kFull, false), nullptr);
  auto key = OpenRegistryKey(RootKey::kCurrentUser, path, RegAccess::kFull, true);
  ASSERT_NE(key, nullptr);
  struct Case {
    std::string name, value;
  } cases[] = {
      {"Path", "C:\\Program Files\\App\\"},
      {"Quoted", "say \"hi\" \\\" end"},
      {"", "the default value"},
      {"Chinese", "C:\\Program Files\\" + kZhongWen},
      {kCeShi, "a value under a Chinese name"},
      {"Trail5C", "\x81\x5C\x81\x5C\\"},  // trail bytes 0x5C are no backslashes
      {"Lines", "one\r\ntwo\nthree"},
      {"Empty", ""},
      {kZhongWen + " \"name\"", "v"},
  };
  for (const Case& c : cases) ASSERT_TRUE(key->WriteString(c.name, c.value)) << c.name;
  ASSERT_TRUE(key->WriteDword("Count", 12));
  for (const Case& c : cases) EXPECT_EQ(Read(path, c.name), c.value) << c.name;
  // Keys and value names match without regard to case.
  EXPECT_EQ(Read("SOFTWARE\\quilltest\\" + kZhongWen, "PATH"), "C:\\Program Files\\App\\");
}

TEST_F(RegistryTest, EachKindReadsAsItselfOnly) {
  auto key = OpenRegistryKey(RootKey::kCurrentUser, Key("Types"), RegAccess::kFull, true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteString("Number", "text first"));
  ASSERT_TRUE(key->WriteDword("Number", 0xFFFFFFFEu));  // a value changes its type when written again
  ASSERT_TRUE(key->WriteString("Text", "5"));
  std::string text = "untouched";
  uint32_t number = 7;
  EXPECT_EQ(key->ReadDword("number", number), RegRead::kOk);
  EXPECT_EQ(number, 0xFFFFFFFEu);
  EXPECT_EQ(key->ReadString("number", text), RegRead::kWrongType);
  EXPECT_EQ(key->ReadDword("Text", number), RegRead::kWrongType);
  EXPECT_EQ(key->ReadString("Nothing", text), RegRead::kMissing);
  EXPECT_EQ(key->ReadDword("Nothing", number), RegRead::kMissing);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(number, 0xFFFFFFFEu);
}

TEST(RootKeys, FoundByTheirFullNamesOnly) {
  using platform::NameCase;
  struct Case {
    const char* name;
    NameCase match;
    bool found;
    RootKey root;
  } cases[] = {
      {"HKEY_CLASSES_ROOT", NameCase::kExact, true, RootKey::kClassesRoot},
      {"HKEY_CURRENT_USER", NameCase::kExact, true, RootKey::kCurrentUser},
      {"HKEY_LOCAL_MACHINE", NameCase::kExact, true, RootKey::kLocalMachine},
      {"HKEY_USERS", NameCase::kExact, true, RootKey::kUsers},
      {"HKEY_CURRENT_CONFIG", NameCase::kExact, true, RootKey::kCurrentConfig},
      {"HKEY_CLASSES_ROOT64", NameCase::kExact, true, RootKey::kClassesRoot64},
      {"HKEY_CURRENT_USER64", NameCase::kExact, true, RootKey::kCurrentUser64},
      {"HKEY_LOCAL_MACHINE64", NameCase::kExact, true, RootKey::kLocalMachine64},
      {"HKEY_USERS64", NameCase::kExact, true, RootKey::kUsers64},
      {"HKEY_CURRENT_CONFIG64", NameCase::kExact, true, RootKey::kCurrentConfig64},
      {"hkey_local_machine64", NameCase::kAnyCase, true, RootKey::kLocalMachine64},
      {"HKLM64", NameCase::kAnyCase, false, RootKey::kCurrentUser},
      {"HKEY_LOCAL_MACHINE_64", NameCase::kAnyCase, false, RootKey::kCurrentUser},
      {"hkey_local_machine", NameCase::kExact, false, RootKey::kCurrentUser},
      {"hkey_local_machine", NameCase::kAnyCase, true, RootKey::kLocalMachine},
      {"HKLM", NameCase::kAnyCase, false, RootKey::kCurrentUser},
      {"HKEY_LOCAL_MACHINE ", NameCase::kAnyCase, false, RootKey::kCurrentUser},
      {"", NameCase::kAnyCase, false, RootKey::kCurrentUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RootKey root = RootKey::kCurrentUser;
    EXPECT_EQ(platform::FindRootKey(c.name, c.match, root), c.found);
    EXPECT_EQ(root, c.root);
    if (c.found && c.match == NameCase::kExact) {
      EXPECT_EQ(std::string(platform::RootKeyName(root)), c.name);
      EXPECT_EQ(platform::InView64(root), std::string_view(c.name).ends_with("64"));
      EXPECT_EQ(std::string(platform::RootKeyName(platform::OrdinaryRoot(root))) +
                    (platform::InView64(root) ? "64" : ""),
                c.name);
    }
  }
}

// The 64-bit roots: on a 64-bit Windows HKLM\SOFTWARE has a key of its own
// in each view (the installer's, a 32-bit program's, is WOW6432Node), and a
// key deleted in one view stays in the other; on a 32-bit Windows both
// names reach the one key. HKEY_CURRENT_USER\Software is one key in both.
class RegistryViewTest : public RegistryTest {
 protected:
  static constexpr char kViewKey[] = "SOFTWARE\\QuillViewTest";
  void TearDown() override {
    platform::DeleteRegistryKey(RootKey::kLocalMachine, kViewKey);
    platform::DeleteRegistryKey(RootKey::kLocalMachine64, kViewKey);
    RegistryTest::TearDown();
  }
  static std::string ReadIn(RootKey root, const std::string& path, const std::string& name) {
    auto key = OpenRegistryKey(root, path, RegAccess::kRead, false);
    std::string value = "(unset)";
    if (key == nullptr) return "(no key)";
    key->ReadString(name, value);
    return value;
  }
};

TEST_F(RegistryViewTest, The64BitViewIsApartOnlyOnA64BitWindows) {
  const bool apart = IsWindows64();
  SCOPED_TRACE(apart ? "a 64-bit Windows" : "a 32-bit Windows");
  ASSERT_TRUE(OpenRegistryKey(RootKey::kLocalMachine, kViewKey, RegAccess::kFull, true)->WriteString("v", "32"));
  ASSERT_TRUE(OpenRegistryKey(RootKey::kLocalMachine64, std::string(kViewKey) + "\\a\\b", RegAccess::kFull, true)
                  ->WriteString("w", "64"));
  EXPECT_EQ(ReadIn(RootKey::kLocalMachine64, kViewKey, "v"), apart ? "(unset)" : "32");
  EXPECT_EQ(ReadIn(RootKey::kLocalMachine, std::string(kViewKey) + "\\a\\b", "w"), apart ? "(no key)" : "64");
  if (apart) EXPECT_EQ(ReadIn(RootKey::kLocalMachine64, "SOFTWARE\\WOW6432Node\\QuillViewTest", "v"), "32");

  ASSERT_TRUE(OpenRegistryKey(RootKey::kCurrentUser64, Key("Shared"), RegAccess::kFull, true)->WriteString("s", "1"));
  EXPECT_EQ(Read(Key("Shared"), "s"), "1");

  // Deleted with its sub-keys in the 64-bit view; the 32-bit key stays
  // where it is a key of its own.
  EXPECT_TRUE(platform::DeleteRegistryKey(RootKey::kLocalMachine64, kViewKey));
  EXPECT_EQ(OpenRegistryKey(RootKey::kLocalMachine64, std::string(kViewKey) + "\\a", RegAccess::kRead, false), nullptr);
  EXPECT_EQ(ReadIn(RootKey::kLocalMachine, kViewKey, "v"), apart ? "32" : "(no key)");
}

TEST_F(RegistryTest, KeysOpenCreateAndCompareWithoutCase) {
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, Key("Missing"), RegAccess::kFull, false), nullptr);
  ASSERT_NE(OpenRegistryKey(RootKey::kCurrentUser, Key("A\\B\\C"), RegAccess::kFull, true), nullptr);
  // The keys on the way are made too; the roots always open.
  EXPECT_NE(OpenRegistryKey(RootKey::kCurrentUser, Key("a"), RegAccess::kRead, false), nullptr);
  EXPECT_NE(OpenRegistryKey(RootKey::kLocalMachine, "", RegAccess::kRead, false), nullptr);
  EXPECT_NE(OpenRegistryKey(RootKey::kUsers, "", RegAccess::kRead, false), nullptr);
  // "A\\B" names no key "AB".
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, Key("AB"), RegAccess::kRead, false), nullptr);
  // The same path under another root is another key.
  EXPECT_EQ(OpenRegistryKey(RootKey::kLocalMachine, Key("A"), RegAccess::kRead, false), nullptr);
  // Opening in another case reaches the same key.
  auto again = OpenRegistryKey(RootKey::kCurrentUser, Key("a\\b\\c"), RegAccess::kFull, true);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->WriteString("v", "1"));
  EXPECT_EQ(Read(Key("A\\B\\C"), "V"), "1");
}

TEST_F(RegistryTest, KeysOpenedForReadingRefuseWrites) {
  ASSERT_NE(OpenRegistryKey(RootKey::kCurrentUser, Key("R"), RegAccess::kFull, true), nullptr);
  auto key = OpenRegistryKey(RootKey::kCurrentUser, Key("R"), RegAccess::kRead, false);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->WriteString("x", "y"));
  EXPECT_FALSE(key->WriteDword("x", 1));
  EXPECT_EQ(Read(Key("R"), "x", RegRead::kMissing), "(unset)");
}

TEST_F(RegistryTest, AKeyIsDeletedWithEverythingBelowIt) {
  const std::string doomed = Key(kZhongWen);
  for (const std::string& path : {doomed + "\\a\\b", doomed + "\\" + kCeShi, Key("other")}) {
    auto key = OpenRegistryKey(RootKey::kCurrentUser, path, RegAccess::kFull, true);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->WriteString("v", "w"));
  }
  EXPECT_TRUE(platform::DeleteRegistryKey(RootKey::kCurrentUser, doomed));
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, doomed, RegAccess::kRead, false), nullptr);
  EXPECT_EQ(OpenRegistryKey(RootKey::kCurrentUser, doomed + "\\a\\b", RegAccess::kRead, false), nullptr);
  EXPECT_EQ(Read(Key("other"), "v"), "w");
  EXPECT_FALSE(platform::DeleteRegistryKey(RootKey::kCurrentUser, doomed));  // gone already
  EXPECT_FALSE(platform::DeleteRegistryKey(RootKey::kCurrentUser, ""));      // never a root
}

// A batch groups changes; what it wrote reads back once it ends, and what
// was written before an error is kept.
TEST_F(RegistryTest, BatchedChangesAreKept) {
  {
    platform::RegistryBatch batch;
    auto key = OpenRegistryKey(RootKey::kCurrentUser, Key("Batch"), RegAccess::kFull, true);
    ASSERT_NE(key, nullptr);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(key->WriteString("v" + std::to_string(i), std::to_string(i)));
    {
      platform::RegistryBatch nested;
      ASSERT_TRUE(key->WriteString("nested", "n"));
      nested.Commit();
    }
    batch.Commit();
  }
  EXPECT_EQ(Read(Key("Batch"), "v29"), "29");
  EXPECT_EQ(Read(Key("Batch"), "nested"), "n");
  try {
    platform::RegistryBatch batch;
    ASSERT_TRUE(OpenRegistryKey(RootKey::kCurrentUser, Key("Failed"), RegAccess::kFull, true)->WriteString("kept", "1"));
    throw Error("a later record fails");
  } catch (const Error&) {
  }
  EXPECT_EQ(Read(Key("Failed"), "kept"), "1");
}

}  // namespace
}  // namespace quill::test
