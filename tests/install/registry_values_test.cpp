// The registry pass against a fresh host machine, checked in the machine's
// REGEDIT4 file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "install/engine.h"
#include "install/registry_values.h"
#include "platform/host/machine.h"
#include "platform/host/registry_text.h"
#include "platform/platform.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill {
namespace {

namespace reg = host::registry;

constexpr char kMain[] = "C:\\Program Files\\App\\Main.exe";
constexpr char kTool[] = "C:\\Program Files\\App\\My Tool.exe";

// A value as the registry file holds it: a string, or a DWORD.
struct Stored {
  std::string key;  // full path with the root name
  std::string name;
  std::optional<std::string> text;
  std::optional<uint32_t> dword;
};

Stored Sz(std::string key, std::string name, std::string text) {
  return {std::move(key), std::move(name), std::move(text), std::nullopt};
}
Stored Dword(std::string key, std::string name, uint32_t value) {
  return {std::move(key), std::move(name), std::nullopt, value};
}

class RegistryTest : public ::testing::Test {
 protected:
  // TearDown() then SetUp() starts a case over on a fresh machine.
  void SetUp() override { machine_.emplace("quill-registry"); }
  void TearDown() override { machine_.reset(); }

  // An engine with a package name and the script of every test: the
  // destination, the system name and two installed programs.
  std::unique_ptr<InstallEngine> Engine(const std::vector<std::string>& registry_lines) {
    auto engine = std::make_unique<InstallEngine>();
    engine->set_package_path("C:\\setup.exe");
    InstallScript& script = engine->script();
    script.AddPathEntry("%PDEST%", "C:\\Program Files\\App");
    script.AddPathEntry("%SYSNAME%", "Demo");
    script.AddPathEntry("%COUNT%", "42");
    script.AddFileEntry("FILE2", "%PDEST%,\"Main.exe\",\"Main.exe\",0,0,,,,0,0,0");
    script.AddFileEntry("FILE3", "%PDEST%,\"t\",\"My Tool.exe\",0,0,,,,0,0,0");
    for (size_t i = 0; i < registry_lines.size(); ++i) {
      script.AddRegistryEntry("R" + std::to_string(i), registry_lines[i]);
    }
    return engine;
  }

  reg::Document Registry() {
    return reg::Parse(test::ReadPosixFile(*machine_ / "registry.reg"));
  }

  // The stored value, or nullopt when the key or the value is missing.
  std::optional<reg::Value> Find(const std::string& key, const std::string& name) {
    reg::Document doc = Registry();
    reg::Key* k = reg::FindKey(doc, key);
    if (!k) return std::nullopt;
    reg::Value* v = reg::FindValue(*k, name);
    if (!v) return std::nullopt;
    return *v;
  }

  void ExpectStored(const Stored& s) {
    SCOPED_TRACE(s.key + " / " + s.name);
    auto v = Find(s.key, s.name);
    ASSERT_TRUE(v.has_value()) << "value missing";
    if (s.text) {
      EXPECT_EQ(v->kind, reg::Value::Kind::kString);
      EXPECT_EQ(v->text, *s.text);
    } else {
      EXPECT_EQ(v->kind, reg::Value::Kind::kDword);
      EXPECT_EQ(v->dword, *s.dword);
    }
  }

  std::optional<test::ScratchMachine> machine_;
};

struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<Stored> expected;
  std::vector<std::pair<std::string, std::string>> absent;  // key, value name
};

TEST_F(RegistryTest, ValueKindsKeysAndRoots) {
  const std::string hkcu = "HKEY_CURRENT_USER\\Software\\Demo";
  const Case cases[] = {
      {"kind 0 expands path and system macros",
       {R"(HKEY_CURRENT_USER,"\Software\%SYSNAME%","Help",0,"%PDEST%\Help")",
        R"(HKEY_CURRENT_USER,"\Software\%SYSNAME%","Win",0,"%WINDOWS%\x")"},
       {Sz(hkcu, "Help", "C:\\Program Files\\App\\Help"), Sz(hkcu, "Win", "C:\\Windows\\x")}},
      {"a system macro stays literal in the key path",
       {R"(HKEY_CURRENT_USER,"\Software\%WINDOWS%","A",0,"1")"},
       {Sz("HKEY_CURRENT_USER\\Software\\%WINDOWS%", "A", "1")}},
      {"empty value name is the default value",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","",0,"dflt")"},
       {Sz(hkcu, "", "dflt")}},
      {"kind 3: a file macro, or nothing",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","Icon",3,"%FILE2%")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Lit",3,"C:\App\x.exe")"},
       {Sz(hkcu, "Icon", kMain)},
       {{hkcu, "Lit"}}},
      {"kind 3: a file macro with arguments is a command line, its program quoted",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","Quiet",3,"%FILE3% /S")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Two",3,"%FILE2% /LOG=%PDEST%\u.log  /S")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","NoFile",3,"%FILE99% /S")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Tail",3,"x%FILE2% /S")"},
       {Sz(hkcu, "Quiet", std::string("\"") + kTool + "\" /S"),
        Sz(hkcu, "Two", std::string("\"") + kMain + "\" /LOG=C:\\Program Files\\App\\u.log  /S")},
       {{hkcu, "NoFile"}, {hkcu, "Tail"}}},
      {"kinds 5 and 7: quoted program, then the suffix",
       {R"(HKEY_CLASSES_ROOT,"\demo.file\shell\open\command","",5,"%FILE3%")",
        R"(HKEY_CLASSES_ROOT,"\demo.txt\shell\open\command","",7,"%FILE2%")"},
       {Sz("HKEY_CLASSES_ROOT\\demo.file\\shell\\open\\command", "",
           std::string("\"") + kTool + "\" \"%1\" " + kAssociationToken),
        Sz("HKEY_CLASSES_ROOT\\demo.txt\\shell\\open\\command", "",
           std::string("\"") + kMain + "\" \"%1\"")}},
      {"kinds 5 and 7 with an unresolved file write the suffix alone",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","K5",5,"%FILE99%")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","K7",7,"Main.exe")"},
       {Sz(hkcu, "K5", std::string(" \"%1\" ") + kAssociationToken), Sz(hkcu, "K7", " \"%1\"")}},
      {"kind 1 integer texts",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","Lead",1,"  12")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Dollar",1,"$10")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Hex",1,"0x10")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Neg",1,"-1")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Macro",1,"%COUNT%")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Empty",1,"")"},
       {Dword(hkcu, "Lead", 12), Dword(hkcu, "Dollar", 16), Dword(hkcu, "Hex", 16),
        Dword(hkcu, "Neg", 0xFFFFFFFF), Dword(hkcu, "Macro", 42)},
       {{hkcu, "Empty"}}},
      {"other kinds are strings, an empty text writes nothing",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","K9",9,"%PDEST%")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","Blank",0,"")"},
       {Sz(hkcu, "K9", "C:\\Program Files\\App")},
       {{hkcu, "Blank"}}},
      {"root names are exact",
       {R"(HKEY_LOCAL_MACHINE,"\Software\Demo","Lm",0,"x")",
        R"(HKEY_USERS,"\Software\Demo","Us",0,"x")",
        R"(HKEY_CURRENT_CONFIG,"\Software\Demo","Cc",0,"x")",
        R"(HKLM,"\Software\Demo","Abbrev",0,"x")",
        R"(hkey_local_machine,"\Software\Demo","Lower",0,"x")",
        R"(,"\Software\Demo","NoRoot",0,"x")"},
       {Sz("HKEY_LOCAL_MACHINE\\Software\\Demo", "Lm", "x"),
        Sz("HKEY_USERS\\Software\\Demo", "Us", "x"),
        Sz("HKEY_CURRENT_CONFIG\\Software\\Demo", "Cc", "x"), Sz(hkcu, "Abbrev", "x"),
        Sz(hkcu, "Lower", "x"), Sz(hkcu, "NoRoot", "x")},
       {{"HKEY_LOCAL_MACHINE\\Software\\Demo", "Abbrev"},
        {"HKEY_LOCAL_MACHINE\\Software\\Demo", "Lower"}}},
      {"relative key paths continue below the opened key",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","A",0,"1")",
        R"(HKEY_CURRENT_USER,"Options","B",0,"2")",
        R"(HKEY_CURRENT_USER,"Deeper","C",0,"3")",
        R"(HKEY_CURRENT_USER,"","D",0,"4")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","E",0,"5")"},
       {Sz(hkcu, "A", "1"), Sz(hkcu + "\\Options", "B", "2"),
        Sz(hkcu + "\\Options\\Deeper", "C", "3"), Sz(hkcu + "\\Options\\Deeper", "D", "4"),
        Sz(hkcu, "E", "5")}},
      {"a new root forgets the opened key; the same root keeps it",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","A",0,"1")",
        R"(HKEY_CURRENT_USER,"Same","B",0,"2")",
        R"(HKEY_LOCAL_MACHINE,"Fresh","C",0,"3")"},
       {Sz(hkcu + "\\Same", "B", "2"), Sz("HKEY_LOCAL_MACHINE\\Fresh", "C", "3")}},
      {"a relative path with nothing opened starts at the root",
       {R"(HKEY_CURRENT_USER,"Software\Rel","A",0,"1")"},
       {Sz("HKEY_CURRENT_USER\\Software\\Rel", "A", "1")}},
      {"a lone backslash opens the root itself",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","A",0,"1")",
        R"(HKEY_CURRENT_USER,"\","Top",0,"t")",
        R"(HKEY_CURRENT_USER,"Sub","S",0,"s")"},
       {Sz("HKEY_CURRENT_USER", "Top", "t"), Sz("HKEY_CURRENT_USER\\Sub", "S", "s")}},
      {"the later of two writes wins",
       {R"(HKEY_CURRENT_USER,"\Software\Demo","V",0,"first")",
        R"(HKEY_CURRENT_USER,"\Software\Demo","V",0,"second")"},
       {Sz(hkcu, "V", "second")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Engine(c.lines)->WriteRegistryValues();
    for (const Stored& s : c.expected) ExpectStored(s);
    for (const auto& [key, name] : c.absent) {
      EXPECT_FALSE(Find(key, name).has_value()) << key << " / " << name;
    }
  }
}

// The 64-bit roots write in the 64-bit view, the ordinary ones in the
// installer's own: apart on a 64-bit machine, one registry on a 32-bit one.
// A change of view closes the held key, so a relative path after it starts
// from the root.
TEST_F(RegistryTest, RootsOfEitherViewOnEachKindOfMachine) {
  const std::vector<std::string> lines = {
      R"(HKEY_LOCAL_MACHINE,"\SOFTWARE\Demo","V",0,"32")",
      R"(HKEY_LOCAL_MACHINE64,"\SOFTWARE\Demo","V",0,"64")",
      R"(HKEY_LOCAL_MACHINE64,"Sub","S",0,"below the 64-bit key")",
      R"(HKEY_LOCAL_MACHINE,"Top","T",0,"from the root")",
      R"(HKEY_CLASSES_ROOT64,"\.qd","",0,"Demo.File")",
      R"(HKEY_CURRENT_USER64,"\Software\Demo","U",1,"7")",
  };
  const std::vector<Stored> shared = {
      Sz("HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo\\Sub", "S", "below the 64-bit key"),
      Sz("HKEY_LOCAL_MACHINE\\Top", "T", "from the root"), Sz("HKEY_CLASSES_ROOT\\.qd", "", "Demo.File"),
      Dword("HKEY_CURRENT_USER\\Software\\Demo", "U", 7)};
  for (host::MachineKind kind : {host::MachineKind::kWindows32, host::MachineKind::kWindows64}) {
    const bool windows64 = kind == host::MachineKind::kWindows64;
    SCOPED_TRACE(windows64 ? "64-bit machine" : "32-bit machine");
    machine_.emplace("quill-registry", kind);
    Engine(lines)->WriteRegistryValues();
    for (const Stored& s : shared) ExpectStored(s);
    // One key on a 32-bit machine, where the later write wins.
    ExpectStored(Sz("HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo", "V", "64"));
    if (windows64) ExpectStored(Sz("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Demo", "V", "32"));
    EXPECT_EQ(Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Demo\\Sub", "S").has_value(), false);
  }
}

// Installed programs look for this exact argument; the kind-5 suffix is
// 17 characters with it.
TEST(AssociationToken, ElevenLettersAndDigits) {
  const std::string token = kAssociationToken;
  EXPECT_EQ(token.size(), 11u);
  for (char c : token) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_EQ((" \"%1\" " + token).size(), 17u);
}

TEST(ScriptRootKey, ExactNamesOnly) {
  using platform::RootKey;
  const std::pair<const char*, RootKey> cases[] = {
      {"HKEY_CLASSES_ROOT", RootKey::kClassesRoot},   {"HKEY_CURRENT_USER", RootKey::kCurrentUser},
      {"HKEY_LOCAL_MACHINE", RootKey::kLocalMachine}, {"HKEY_USERS", RootKey::kUsers},
      {"HKEY_CURRENT_CONFIG", RootKey::kCurrentConfig}, {"HKLM", RootKey::kCurrentUser},
      {"hkey_local_machine", RootKey::kCurrentUser},  {" HKEY_USERS", RootKey::kCurrentUser},
      {"", RootKey::kCurrentUser},
      {"HKEY_CLASSES_ROOT64", RootKey::kClassesRoot64},   {"HKEY_CURRENT_USER64", RootKey::kCurrentUser64},
      {"HKEY_LOCAL_MACHINE64", RootKey::kLocalMachine64}, {"HKEY_USERS64", RootKey::kUsers64},
      {"HKEY_CURRENT_CONFIG64", RootKey::kCurrentConfig64}, {"HKLM64", RootKey::kCurrentUser},
      {"hkey_local_machine64", RootKey::kCurrentUser},  {"HKEY_LOCAL_MACHINE 64", RootKey::kCurrentUser},
  };
  for (const auto& [name, root] : cases) EXPECT_EQ(ScriptRootKey(name), root) << name;
}

// An invalid integer ends the pass at its record: what came before stays,
// nothing after it is written.
TEST_F(RegistryTest, BadIntegerEndsThePassKeepingEarlierValues) {
  auto engine = Engine({
      R"(HKEY_CURRENT_USER,"\Software\Demo","Before",0,"kept")",
      R"(HKEY_CURRENT_USER,"\Software\Demo","Bad",1,"12 ")",
      R"(HKEY_CURRENT_USER,"\Software\Demo","After",0,"never")",
  });
  EXPECT_EQ(test::ErrorOf([&] { engine->WriteRegistryValues(); }), "'12 ' is not a valid integer value");
  ExpectStored(Sz("HKEY_CURRENT_USER\\Software\\Demo", "Before", "kept"));
  EXPECT_FALSE(Find("HKEY_CURRENT_USER\\Software\\Demo", "Bad").has_value());
  EXPECT_FALSE(Find("HKEY_CURRENT_USER\\Software\\Demo", "After").has_value());
}


// Keys listed in registry.readonly behave as HKLM does for a user without
// administrator rights: a missing key there cannot be made, so its records
// are passed over without a word (a bad integer included, since the key is
// opened first); an existing one opens but refuses the write.
TEST_F(RegistryTest, KeysTheUserMayNotWrite) {
  test::WritePosixFile(*machine_ / "registry.readonly",
                       "HKEY_LOCAL_MACHINE\\Software\\Locked\n"
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\n");
  const std::string hkcu = "HKEY_CURRENT_USER\\Software\\Demo";

  auto skipping = Engine({
      R"(HKEY_CURRENT_USER,"\Software\Demo","A",0,"1")",
      R"(HKEY_LOCAL_MACHINE,"\Software\Locked\App","Skipped",0,"x")",
      R"(HKEY_LOCAL_MACHINE,"\Software\Locked\App","NotAnInt",1,"abc")",
      R"(HKEY_CURRENT_USER,"\Software\Demo","B",0,"2")",
  });
  skipping->WriteRegistryValues();
  ExpectStored(Sz(hkcu, "A", "1"));
  ExpectStored(Sz(hkcu, "B", "2"));
  EXPECT_FALSE(reg::KeyExists(Registry(), "HKEY_LOCAL_MACHINE\\Software\\Locked\\App"));

  auto refused = Engine({
      R"(HKEY_CURRENT_USER,"\Software\Demo","C",0,"3")",
      R"(HKEY_LOCAL_MACHINE,"\SOFTWARE\Microsoft\Windows\CurrentVersion","MyValue",0,"x")",
      R"(HKEY_CURRENT_USER,"\Software\Demo","D",0,"4")",
  });
  EXPECT_EQ(test::ErrorOf([&] { refused->WriteRegistryValues(); }), "Failed to set data for 'MyValue'");
  ExpectStored(Sz(hkcu, "C", "3"));
  EXPECT_FALSE(Find(hkcu, "D").has_value());
}

}  // namespace
}  // namespace quill
