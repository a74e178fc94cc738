// GBK and UTF-8 text: the contract both platforms keep (the host by its own
// tables, Windows by code page 936).
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace quill {
namespace {

TEST(TextTest, GbkAndUtf8RoundTrip) {
  struct Case {
    std::string gbk, utf8;
  } cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"\xD6\xD0\xCE\xC4 a\\b", "\xE4\xB8\xAD\xE6\x96\x87 a\\b"},  // 中文 a\b
      {"\xA1\xA1\xA3\xC1", "\xE3\x80\x80\xEF\xBC\xA1"},            // a full-width blank and A
      {"\x81\x5C" "a", "\xE4\xB9\x97" "a"},                        // a trail byte 0x5C is no backslash
      {"\x95\x5C", "\xE6\x98\x9E"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::GbkToUtf8(c.gbk), c.utf8) << c.gbk;
    EXPECT_EQ(platform::Utf8ToGbk(c.utf8), c.gbk) << c.gbk;
  }
}

TEST(TextTest, WhatGbkCannotHoldBecomesAQuestionMark) {
  EXPECT_EQ(platform::Utf8ToGbk("x\xE0\xB8\x81y"), "x?y");            // Thai is not in GBK
  EXPECT_EQ(platform::Utf8ToGbk("x\xC3y\x80"), "x?y?");          // broken UTF-8
}

}  // namespace
}  // namespace quill
