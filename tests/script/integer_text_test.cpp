#include <gtest/gtest.h>

#include "base/error.h"
#include "script/integer_text.h"
#include "support/error_message.h"

namespace quill {
namespace {

struct GoodCase {
  std::string text;
  int32_t value;
};

TEST(IntegerText, AcceptedTexts) {
  const GoodCase cases[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},
      {"+5", 5},
      {"-5", -5},
      {"  12", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"00000000002147483647", 2147483647},
      {"$FFFFFFFF", -1},
      {"$10", 16},
      {"x1f", 31},
      {"X1F", 31},
      {"0x7fffffff", 2147483647},
      {"0X80000000", INT32_MIN},
      {"$000000000FFFFFFFF", -1},  // leading zeros are no significant digits
      {"$0", 0},
      {" $a", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t value = 12345;
    EXPECT_TRUE(TryParseInteger(c.text, value));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(ParseInteger(c.text), c.value);
    EXPECT_EQ(ParseIntegerOrZero(c.text), c.value);
  }
}

TEST(IntegerText, RejectedTexts) {
  const std::string cases[] = {
      "",       " ",         "+",          "-",        "abc",       "1 ",      "1a",  "\t1",
      "1.0",    "2147483648", "-2147483649", "99999999999999999999",   "$",       "0x",  "x",
      "$100000000", "$FFFFFFFFF", "-$1",   "+0x1",      "$G",        "- 1",     "1e3", std::string("1\0", 2),
      "0x-1",   "1,2",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    int32_t value = 0;
    EXPECT_FALSE(TryParseInteger(text, value));
    EXPECT_EQ(test::ErrorOf([&] { ParseInteger(text); }), "'" + text + "' is not a valid integer value");
  }
}

TEST(IntegerText, TextToIntGivesZeroOnlyForTheEmptyText) {
  EXPECT_EQ(ParseIntegerOrZero(""), 0);
  EXPECT_THROW(ParseIntegerOrZero(" "), Error);
}

}  // namespace
}  // namespace quill
