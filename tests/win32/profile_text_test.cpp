// Our profile-text reader and writer against the system's own
// GetPrivateProfileStringA / WritePrivateProfileStringA, on odd texts: both
// must give the same values.
#include <gtest/gtest.h>

#include "platform/win32/win.h"
#include "script/profile_text.h"
#include "platform/platform_fixture.h"

namespace quill {
namespace {

using profile::ProfileText;
using test::Scratch;

const std::string kLongAscii(3000, 'x');
// 1,500 two-byte characters behind one ASCII byte: a cut at 2,047 bytes
// would split a character.
std::string LongGbk() {
  std::string s = "a";
  for (int i = 0; i < 1500; ++i) s += "\xD6\xD0";
  return s;
}

std::string OddText() {
  return std::string() +
         "stray=before any section\r\n"
         "[Paths]\r\n"
         "  PDEST  =  C:\\Program Files\\x  \r\n"
         "Quoted=\"a b\"\r\n"
         "Single='x y'\r\n"
         "Mismatch=\"a'\r\n"
         "Lone=\"\r\n"
         "TwoQ=\"\"\r\n"
         "ThreeQ=\"\"\"\r\n"
         "Inner=a \"b\" c\r\n"
         "Blank=\r\n"
         "NoEquals line\r\n"
         ";comment=1\r\n"
         "#hash=2\r\n"
         "Semi=a;b\r\n"
         "Dup=first\r\n"
         "dup=second\r\n"
         "Gbk=\xD6\xD0\xCE\xC4\xA1\xA1\r\n"
         "Tabs=\tv\t\x0B\x0C\r\n"
         "CtrlZ=v\x1A\r\n"
         "Ctrl=v\x01\r\n"
         "Long=" + kLongAscii + "\r\n"
         "LongGbk=" + LongGbk() + "\r\n"
         "Eq=a=b\r\n"
         "\xD6\xD0=gbk key\r\n"
         "[ Files ]\r\n"
         "A=1\r"
         "B=2\n"
         "C=3\n\r\n"
         "[Paths]\r\n"
         "PDEST=second section\r\n"
         "Only2=in second section\r\n"
         "[A\x81\x5D" "B]\r\n"
         "K=trail byte bracket\r\n"
         "[Open\r\n"
         "Z=after open header\r\n"
         "[Last]\r\n"
         "End=no line end";
}

struct Query {
  const char* section;
  const char* key;
};

// Only names that a key list can give are asked for: the installer reads the
// keys its lists name and fixed, trimmed names. (The system also answers a
// direct lookup of a ';' line's name and trims the section name it is asked
// for; nobody relies on either.)
const Query kQueries[] = {
    {"Paths", "PDEST"},   {"paths", "pdest"},   {"Paths", "Quoted"}, {"Paths", "Single"},
    {"Paths", "Mismatch"}, {"Paths", "Lone"},   {"Paths", "TwoQ"},   {"Paths", "ThreeQ"},
    {"Paths", "Inner"},   {"Paths", "Blank"},   {"Paths", "NoEquals line"},
    {"Paths", "#hash"},   {"Paths", "Semi"},    {"Paths", "Dup"},    {"Paths", "DUP"},
    {"Paths", "Gbk"},     {"Paths", "Tabs"},    {"Paths", "CtrlZ"},  {"Paths", "Ctrl"},
    {"Paths", "Long"},    {"Paths", "LongGbk"}, {"Paths", "Eq"},
    {"Paths", "\xD6\xD0"}, {"Paths", "Only2"},  {"Paths", "stray"},  {"Files", "A"},
    {"Files", "B"},       {"Files", "C"},       {"A\x81\x5D" "B", "K"},
    {"Open", "Z"},        {"Last", "End"},      {"Missing", "A"},
};

std::string SystemRead(const std::string& file, const char* section, const char* key) {
  std::vector<char> buffer(profile::kMaxValueBytes + 1, '\0');
  DWORD n = GetPrivateProfileStringA(section, key, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                     file.c_str());
  return std::string(buffer.data(), n);
}

std::vector<std::string> SystemKeys(const std::string& file, const char* section) {
  std::vector<char> buffer(16384, '\0');  // plenty for these sections
  DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                     file.c_str());
  std::vector<std::string> keys;
  for (size_t i = 0; i < n;) {
    std::string key(buffer.data() + i);
    if (key.empty()) break;
    i += key.size() + 1;
    keys.push_back(key);
  }
  return keys;
}

// The ANSI profile functions read the text in the ANSI code page; the
// comparison means something only where that is GBK.
bool AnsiIsGbk() { return GetACP() == 936; }

void ExpectSameValues(const std::string& system_file, const ProfileText& ours, const char* stage) {
  for (const Query& q : kQueries) {
    EXPECT_EQ(ours.ReadString(q.section, q.key), SystemRead(system_file, q.section, q.key))
        << stage << ": [" << q.section << "] " << q.key;
  }
  for (const char* section : {"Paths", "Files", "A\x81\x5D" "B", "Open", "Last"}) {
    EXPECT_EQ(ours.ReadKeys(section), SystemKeys(system_file, section)) << stage << ": keys of " << section;
  }
}

TEST(Win32ProfileText, ReadsLikeTheSystem) {
  if (!AnsiIsGbk()) GTEST_SKIP() << "ANSI code page is " << GetACP();
  Scratch dir;
  const std::string file = dir / "odd.ini";
  test::WriteBytes(file, OddText());
  ExpectSameValues(file, ProfileText(OddText()), "read");
}

// A line whose key is empty after trimming ("  =value"): the system lists it
// as an empty name, and a key list read up to the first empty name (as the
// framework's ReadSection does) ends there, so the keys behind it are never
// seen. Our reader skips the line and lists the keys behind it. Disabled
// until it is decided which behaviour the installer keeps.
TEST(Win32ProfileText, DISABLED_EmptyKeyLineInTheKeyList) {
  if (!AnsiIsGbk()) GTEST_SKIP() << "ANSI code page is " << GetACP();
  const std::string text = "[Paths]\r\nA=1\r\n  =no key\r\nB=2\r\n";
  Scratch dir;
  const std::string file = dir / "empty-key.ini";
  test::WriteBytes(file, text);
  EXPECT_EQ(ProfileText(text).ReadKeys("Paths"), SystemKeys(file, "Paths"));
  EXPECT_EQ(ProfileText(text).ReadString("Paths", "B"), SystemRead(file, "Paths", "B"));
}

TEST(Win32ProfileText, WritesLikeTheSystem) {
  if (!AnsiIsGbk()) GTEST_SKIP() << "ANSI code page is " << GetACP();
  struct Write {
    const char* section;
    const char* key;
    const char* value;
  };
  const Write writes[] = {
      {"Paths", "PDEST", "D:\\\xD6\xD0\xCE\xC4"},  // replaces the first section's line
      {"Paths", "dup", "third"},                    // replaces the first of the two lines
      {"Paths", "NewKey", "new value"},             // appended to the first section
      {"Files", "C", "changed"},
      {"Added", "K", "in a new section"},
      {"Last", "More", "behind a line without end"},
  };
  Scratch dir;
  const std::string system_file = dir / "system.ini";
  test::WriteBytes(system_file, OddText());
  ProfileText ours(OddText());
  for (const Write& w : writes) {
    ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, system_file.c_str()));
    ours.WriteString(w.section, w.key, w.value);
  }
  // Flush the system's cached copy before reading its file as bytes.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, system_file.c_str());

  // Each side's result, read by the system, and by us.
  const std::string our_file = dir / "ours.ini";
  test::WriteBytes(our_file, ours.Bytes());
  ExpectSameValues(system_file, ours, "ours vs system's file");
  ExpectSameValues(our_file, ProfileText(test::ReadBytes(system_file)), "system's file read by us vs ours");
  for (const char* key : {"K"}) {
    EXPECT_EQ(ours.ReadString("Added", key), SystemRead(system_file, "Added", key));
  }
}

}  // namespace
}  // namespace quill
