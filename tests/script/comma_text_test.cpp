#include "script/comma_text.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/error_message.h"

namespace quill {
namespace {

using Items = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string text;
  Items items;
};

class SplitCommaTextTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommaTextTest, GivesItems) {
  EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, SplitCommaTextTest,
    testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OnlyBlanks", " \t\r\n", {}},
        SplitCase{"Single", "a", {"a"}},
        SplitCase{"QuotedWithBlankAndEmptyItem", "%PDEST%,\"a b\",,7", {"%PDEST%", "a b", "", "7"}},
        SplitCase{"DoubledQuoteInside", "\"a\"\"b\"", {"a\"b"}},
        SplitCase{"BlankEndsBareItem", "a b", {"a", "b"}},
        SplitCase{"ControlCharEndsBareItem", "a\tb\x01" "c", {"a", "b", "c"}},
        SplitCase{"TrailingCommaAddsNothing", "a,", {"a"}},
        SplitCase{"TwoTrailingCommas", "a,,", {"a", ""}},
        SplitCase{"LeadingComma", ",a", {"", "a"}},
        SplitCase{"OnlyCommas", ",,", {"", ""}},
        SplitCase{"BlanksAroundComma", " a , b ", {"a", "b"}},
        SplitCase{"TextBehindClosingQuote", "\"a\"b", {"a", "b"}},
        SplitCase{"EmptyQuoted", "\"\",1", {"", "1"}},
        SplitCase{"QuoteInsideBareItemIsKept", "a\"b,c", {"a\"b", "c"}},
        SplitCase{"FileLineOfPackage",
                  "%PDEST%,\"a.exe\",\"a.exe\",10,20,ABC,DEF,,1,1,4",
                  {"%PDEST%", "a.exe", "a.exe", "10", "20", "ABC", "DEF", "", "1", "1", "4"}},
        // GBK: "\xB3\xCC\xD0\xF2" (two characters) and a trail byte 0x5C
        SplitCase{"GbkBytes", "\"\xB3\xCC\xD0\xF2\",\x95\x5C", {"\xB3\xCC\xD0\xF2", "\x95\x5C"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitCommaText, UnclosedQuoteIsAnError) {
  for (const char* text : {"\"", "\"abc", "a,\"b", "\"a\"\"", "\"a\"\"\"\""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(test::ErrorOf([&] { SplitCommaText(text); }), "Unclosed quote in comma text");
  }
}

}  // namespace
}  // namespace quill
