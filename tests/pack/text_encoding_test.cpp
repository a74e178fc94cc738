// A person's text to the installer's GBK: told apart, converted, refused.
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "pack/text_encoding.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill::test {
namespace {

using pack::PersonTextToGbk;
using pack::TextEncoding;

const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";

TEST(TextEncoding, EachFormArrivesAsGbk) {
  ScratchMachine machine;  // the host's GBK conversion lives with its machine
  struct Case {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    std::string gbk;
  } cases[] = {
      {"ASCII", "a=b\r\n", TextEncoding::kAuto, "a=b\r\n"},
      {"UTF-8", "x=" + kZhongWenUtf8, TextEncoding::kAuto, "x=" + kZhongWenGbk},
      {"UTF-8 with its mark", "\xEF\xBB\xBFx=" + kZhongWenUtf8, TextEncoding::kAuto, "x=" + kZhongWenGbk},
      {"GBK that is no UTF-8", "x=" + kZhongWenGbk + kZhongWenGbk, TextEncoding::kAuto, "x=" + kZhongWenGbk + kZhongWenGbk},
      {"GBK forced", "x=" + kZhongWenGbk, TextEncoding::kGbk, "x=" + kZhongWenGbk},
      {"empty", "", TextEncoding::kAuto, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PersonTextToGbk(c.bytes, "setup.ini", c.encoding), c.gbk);
  }
}

TEST(TextEncoding, TextTheInstallerCannotCarryIsRefusedByLine) {
  ScratchMachine machine;
  struct Case {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    const char* message_part;
  } cases[] = {
      {"a character GBK lacks", "a\nb=\xF0\x9F\x98\x80\n", TextEncoding::kAuto, "setup.ini line 2"},
      {"neither UTF-8 nor GBK", "a\n\xFF\xFF\n", TextEncoding::kAuto, "line 2"},
      {"GBK asked of a marked text", "\xEF\xBB\xBFx", TextEncoding::kGbk, "byte-order mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message = ErrorOf([&] { PersonTextToGbk(c.bytes, "setup.ini", c.encoding); });
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace quill::test
