// MD5 by the system's own code: the contract both platforms keep.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace quill {
namespace {

TEST(DigestTest, Md5OfKnownTextsInPieces) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {std::string(100000, 'a'), "1AF6D6F2F682F76F80E606AEAAEE1680"},
  };
  for (const auto& c : cases) {
    auto md5 = platform::CreateMd5();
    ASSERT_NE(md5, nullptr);
    md5->Update(c.text.data(), c.text.size() / 2);
    md5->Update(c.text.data() + c.text.size() / 2, c.text.size() - c.text.size() / 2);
    EXPECT_EQ(md5->FinalHex(), c.hex) << c.text.size();
  }
}

}  // namespace
}  // namespace quill
