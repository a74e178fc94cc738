#include "script/profile_text.h"

#include <gtest/gtest.h>
#include "base/error.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill::profile {
namespace {

using Keys = std::vector<std::string>;

// ---- reading ----

struct ReadCase {
  const char* name;
  std::string text;
  std::string section;
  std::string key;
  std::string value;
};

class ProfileReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ReadsValue) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(ProfileText(c.text).ReadString(c.section, c.key), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileReadTest,
    testing::Values(
        ReadCase{"TrimsKeyAndValue", "[S]\r\n \tk \t= \v v w \f\r\n", "S", "k", "v w"},
        ReadCase{"TrimsCtrlZ", "[S]\r\nk=v\x1a", "S", "k", "v"},
        ReadCase{"KeepsFullWidthBlank", "[S]\r\nk=\xA1\xA1v\xA1\xA1", "S", "k", "\xA1\xA1v\xA1\xA1"},
        ReadCase{"KeepsOtherControls", "[S]\r\nk=\x01v\x1b", "S", "k", "\x01v\x1b"},
        ReadCase{"DoubleQuotesOff", "[S]\r\nk=\" a \"", "S", "k", " a "},
        ReadCase{"SingleQuotesOff", "[S]\r\nk='a'", "S", "k", "a"},
        ReadCase{"TwoQuotesReadEmpty", "[S]\r\nk=\"\"", "S", "k", ""},
        ReadCase{"ThreeQuotesReadOne", "[S]\r\nk=\"\"\"", "S", "k", "\""},
        ReadCase{"LoneQuoteStays", "[S]\r\nk=\"", "S", "k", "\""},
        ReadCase{"MismatchedQuotesStay", "[S]\r\nk=\"a'", "S", "k", "\"a'"},
        ReadCase{"QuotesOffAfterTrim", "[S]\r\nk=  \"a\"  ", "S", "k", "a"},
        ReadCase{"ValueUpToLineEndOnly", "[S]\r\nk=a=b;c\r\nj=2", "S", "k", "a=b;c"},
        ReadCase{"LoneCrEndsLine", "[S]\rk=1\rj=2", "S", "j", "2"},
        ReadCase{"LoneLfEndsLine", "[S]\nk=1\nj=2\n", "S", "j", "2"},
        ReadCase{"SectionFoldsAscii", "[PATHS]\r\nk=1", "paths", "k", "1"},
        ReadCase{"KeyFoldsAscii", "[S]\r\nFile1=1", "S", "FILE1", "1"},
        ReadCase{"NoFullWidthFolding", "[S]\r\n\xA3\xC1=1", "S", "\xA3\xE1", ""},
        ReadCase{"HeaderNameTrimmed", "[ Paths ]\r\nk=1", "Paths", "k", "1"},
        ReadCase{"TextBehindLastBracketIgnored", "[a]b]x\r\nk=1", "a]b", "k", "1"},
        ReadCase{"TrailByte5DIsNoBracket", "[\x81\x5D]\r\nk=1", "\x81\x5D", "k", "1"},
        ReadCase{"HeaderWithoutCloseIsOrdinaryLine", "[S]\r\n[Files=x\r\nk=1", "S", "k", "1"},
        ReadCase{"HashLineIsKey", "[S]\r\n#k=1", "S", "#k", "1"},
        ReadCase{"SemicolonLineIsNoKey", "[S]\r\n;k=1\r\n", "S", ";k", ""},
        ReadCase{"LineBeforeSectionsBelongsToNone", "k=1\r\n[S]\r\nj=2", "", "k", ""},
        ReadCase{"FirstOfTwoSectionsCounts", "[S]\r\na=1\r\n[T]\r\n[s]\r\nb=2\r\na=3", "S", "b", ""},
        ReadCase{"DuplicateKeyReadsFirst", "[S]\r\nk=1\r\nK=2", "S", "k", "1"},
        ReadCase{"MissingSection", "[S]\r\nk=1", "T", "k", ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ProfileText, KeysListedInLineOrderWithDuplicates) {
  ProfileText text(
      "top=0\r\n"
      "[LegalText]\r\n"
      "LT1=b\r\n"
      "no equals sign\r\n"
      "; comment=x\r\n"
      "\r\n"
      "LT0=a\r\n"
      " = empty key\r\n"
      "lt1=c\r\n"
      "[Other]\r\n"
      "o=1\r\n"
      "[legaltext]\r\n"
      "late=1\r\n");
  EXPECT_EQ(text.ReadKeys("LegalText"), (Keys{"LT1", "LT0", "lt1"}));
  EXPECT_EQ(text.ReadString("LegalText", "lt1"), "b");
  EXPECT_EQ(text.ReadKeys("None"), Keys{});
}

TEST(ProfileText, ValueCutAfter2047Bytes) {
  std::string a2047(2047, 'a');
  EXPECT_EQ(ProfileText("[S]\r\nk=" + a2047 + "bcd").ReadString("S", "k"), a2047);
  // Trimming and quotes come off before the cut.
  EXPECT_EQ(ProfileText("[S]\r\nk=  \"" + a2047 + "\"  ").ReadString("S", "k"), a2047);
  // A double-byte character that the cut would split is dropped whole.
  std::string a2046(2046, 'a');
  EXPECT_EQ(ProfileText("[S]\r\nk=" + a2046 + "\xB3\xCC").ReadString("S", "k"), a2046);
}

// The system's key list of 16,384 bytes would end after about 1,940 keys
// named FILE0, FILE1, ...: every record behind them would be lost.
TEST(ProfileText, KeyListHasNoCap) {
  std::string body = "[Files]\r\n";
  for (int i = 0; i < 20000; ++i) body += "FILE" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  body += "[Next]\r\nk=1\r\n";
  ProfileText text(body);
  Keys keys = text.ReadKeys("Files");
  ASSERT_EQ(keys.size(), 20000u);
  EXPECT_EQ(keys.back(), "FILE19999");
  std::vector<Entry> entries = text.ReadSection("Files");
  ASSERT_EQ(entries.size(), 20000u);
  EXPECT_EQ(entries[19999].key, "FILE19999");
  EXPECT_EQ(entries[19999].value, "19999");
}

// ReadSection gives, in one pass, what a ReadString per listed key gives:
// duplicates (ASCII letters folded) read as their first line, values are
// trimmed, unquoted and cut.
TEST(ProfileText, ReadSectionReadsAsReadStringPerKey) {
  const std::string text =
      "[S]\r\n"
      "b=1\r\n"
      "A = \"two\" \r\n"
      "; no=key\r\n"
      "B=3\r\n"
      "c=" + std::string(3000, 'x') + "\r\n"
      "a=5\r\n"
      "\xD6\xD0=6\r\n"
      "b=7\r\n"
      "[s]\r\n"
      "d=8\r\n";
  ProfileText profile(text);
  std::vector<Entry> entries = profile.ReadSection("s");
  Keys keys = profile.ReadKeys("s");
  ASSERT_EQ(entries.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(entries[i].key, keys[i]);
    EXPECT_EQ(entries[i].value, profile.ReadString("s", keys[i])) << keys[i];
  }
  EXPECT_EQ(keys, (Keys{"b", "A", "B", "c", "a", "\xD6\xD0", "b"}));
  EXPECT_EQ(entries[2].value, "1");
  EXPECT_EQ(entries[3].value.size(), kMaxValueBytes);
  // A tool that checks what the cut loses reads the whole value.
  EXPECT_EQ(profile.ReadSection("S", 5000)[3].value.size(), 3000u);
  EXPECT_TRUE(profile.ReadSection("missing").empty());
}

// ---- writing ----

struct WriteCase {
  const char* name;
  std::string before;
  std::string section, key, value;
  std::string after;
};

class ProfileWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, Writes) {
  const WriteCase& c = GetParam();
  ProfileText text(c.before);
  text.WriteString(c.section, c.key, c.value);
  EXPECT_EQ(text.Bytes(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileWriteTest,
    testing::Values(
        WriteCase{"EmptyText", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        WriteCase{"SectionAppendedAtEnd", "[A]\r\nx=1", "B", "k", " \"v\" ", "[A]\r\nx=1\r\n[B]\r\nk= \"v\" \r\n"},
        WriteCase{"KeyAppendedAtEndOfItsSection", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3",
                  "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        WriteCase{"KeyBehindHeaderOnLastLine", "[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
        WriteCase{"KeyBehindCommentOfSection", "[A]\nx=1\n;note\n[B]\n", "A", "k", "v",
                  "[A]\nx=1\n;note\nk=v\r\n[B]\n"},
        WriteCase{"ValueReplacedInPlace", "[A]\r\n X = 1 \r\ny=2\r\n", "A", "x", "9", "[A]\r\nX=9\r\ny=2\r\n"},
        WriteCase{"FirstOfDuplicateKeysReplaced", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\nk=2\r\n"},
        WriteCase{"FirstOfDuplicateSectionsWritten", "[A]\r\n[B]\r\n[A]\r\n", "A", "k", "v",
                  "[A]\r\nk=v\r\n[B]\r\n[A]\r\n"},
        WriteCase{"TextOutsideSectionsKept", "top\n[A]\n", "A", "top", "1", "top\n[A]\ntop=1\r\n"},
        WriteCase{"ValueWrittenUnchanged", "", "S", "k", "a,\"b\";c", "[S]\r\nk=a,\"b\";c\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// WriteStrings is WriteString entry after entry, in one pass: each case of
// the table above, and a run of new, replaced, duplicate and odd keys.
TEST_P(ProfileWriteTest, WriteStringsWritesTheSame) {
  const WriteCase& c = GetParam();
  ProfileText text(c.before);
  text.WriteStrings(c.section, {{c.key, c.value}});
  EXPECT_EQ(text.Bytes(), c.after);
}

TEST(ProfileText, WriteStringsIsWriteStringInOrder) {
  const std::string before = "[A]\r\n X = 1 \r\nk=1\r\nk=2\r\n;c\r\n\r\n\n[B]\r\ny=2";
  const std::vector<Entry> runs[] = {
      {{"new1", "a"}, {"x", "9"}, {"NEW1", "b"}, {"new2", "c"}, {"K", "d"}, {"new1", "e"}},
      // Keys that the written line spells differently when read.
      {{" sp", "1"}, {"sp", "2"}, {"", "3"}, {"", "4"}, {"e=q", "5"}, {"e", "6"}, {";c", "7"}},
  };
  for (const char* section : {"A", "B", "New"}) {
    for (const std::vector<Entry>& run : runs) {
      ProfileText one_by_one(before), batch(before);
      for (const Entry& e : run) one_by_one.WriteString(section, e.key, e.value);
      batch.WriteStrings(section, run);
      EXPECT_EQ(batch.Bytes(), one_by_one.Bytes()) << section;
    }
  }
}

TEST(ProfileText, UntouchedBytesSurviveAndWritesReadBack) {
  const std::string original = "\xEF\xBB\xBF;head\n[A]\rx=1\r\n\r\n\r\n[B]\n";
  EXPECT_EQ(ProfileText(original).Bytes(), original);
  ProfileText text(original);
  text.WriteString("B", "k", "v");
  text.WriteString("A", "x", "2");
  EXPECT_EQ(text.Bytes(), "\xEF\xBB\xBF;head\n[A]\rx=2\r\n\r\n\r\n[B]\nk=v\r\n");
  EXPECT_EQ(ProfileText(text.Bytes()).ReadString("B", "k"), "v");
  EXPECT_EQ(ProfileText(text.Bytes()).ReadString("A", "x"), "2");
}

// ---- files ----

class ProfileFileTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = platform::TempDirectory(); }

  test::ScratchMachine machine_{"quill-profile"};
  std::string dir_;
};

TEST_F(ProfileFileTest, MissingFileReadsEmptyAndWriteCreatesIt) {
  const std::string name = dir_ + "s.ini";
  EXPECT_EQ(ReadProfileFile(name).Bytes(), "");
  ProfileText text;
  text.WriteString("S", "k", "v");
  WriteProfileFile(name, text);
  EXPECT_EQ(ReadProfileFile(name).Bytes(), "[S]\r\nk=v\r\n");
}

TEST_F(ProfileFileTest, EmptyTextWritesEmptyFile) {
  const std::string name = dir_ + "empty.ini";
  WriteProfileFile(name, ProfileText());
  EXPECT_TRUE(platform::FileExists(name));
  EXPECT_EQ(platform::OpenFileShared(name)->Size(), 0);
}

TEST_F(ProfileFileTest, NameWithoutFolderIsInWindowsFolder) {
  ProfileText text;
  text.WriteString("S", "k", "v");
  WriteProfileFile("quill-test.ini", text);
  EXPECT_TRUE(platform::FileExists(platform::WindowsDirectory() + "\\quill-test.ini"));
  EXPECT_EQ(ReadProfileFile("quill-test.ini").ReadString("S", "k"), "v");
}

TEST_F(ProfileFileTest, FailedWriteIsReported) {
  const std::string name = dir_ + "no such folder\\s.ini";
  EXPECT_EQ(test::ErrorOf([&] { WriteProfileFile(name, ProfileText("[S]\r\n")); }),
            "Unable to write to " + name);
  EXPECT_EQ(test::ErrorOf([] { WriteProfileFile("", ProfileText()); }), "Unable to write to ");
}

}  // namespace
}  // namespace quill::profile
