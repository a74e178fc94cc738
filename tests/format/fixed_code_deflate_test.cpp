// The install log's deflate writer: what it writes, zlib (and ISA-L where it
// is built in) reads back byte for byte, across the limits of its matches.
#include "format/fixed_code_deflate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/zlib_stream.h"
#include "test_streams.h"

namespace quill::gzip {
namespace {

using testing::Bytes;
using testing::CompressibleBytes;
using testing::RandomBytes;

constexpr size_t kWindowForTest = 32768;  // how far back deflate reaches

std::string Inflate(const std::string& member, Inflater inflater) {
  MemoryStream input(member);
  MemoryStream output;
  ReadMember(input, output, inflater);
  EXPECT_EQ(input.Position(), static_cast<int64_t>(member.size()));
  return output.TakeData();
}

// A log's file list: long lines that share their beginnings.
std::string FileList(int entries) {
  std::string text;
  for (int i = 0; i < entries; ++i) {
    text += "C:\\Program Files\\\xCA\xBE\xC0\xFD\\data\\part" + std::to_string(i % 97) + "\\file" +
            std::to_string(i) + ".dat\r\n";
  }
  return text;
}

TEST(FixedCodeDeflate, EveryInflaterReadsItBack) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);  // 8- and 9-bit literal codes
  const std::string noise = RandomBytes(kWindowForTest, 7);
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"two bytes", "ab"},
      {"the shortest match", "abcabc"},
      {"a run: one byte then a match onto itself", std::string(100, 'z')},
      {"the longest match and one more", std::string(1 + 258 + 1, 'z')},
      {"a run of many longest matches", std::string(100000, 'z')},
      {"all byte values twice", all_bytes + all_bytes},
      {"a repeat 32 KiB back, the farthest a match reaches", noise + noise.substr(0, 300)},
      {"a repeat just beyond reach", noise + "x" + noise.substr(0, 300)},
      {"noise", RandomBytes(100000, 3)},
      {"text", CompressibleBytes(300000, 5)},
      {"a long file list", FileList(20000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string member = CompressToMemberWithFixedCodes(c.data);
    ASSERT_EQ(member.substr(0, 10), Bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Inflate(member, Inflater::kZlib), c.data);
    if (HasInflater(Inflater::kIsal)) {
      EXPECT_EQ(Inflate(member, Inflater::kIsal), c.data);
    }
  }
}

TEST(FixedCodeDeflate, EmptyDataIsZlibsEmptyStream) {
  EXPECT_EQ(DeflateWithFixedCodes(""), Bytes({0x03, 0x00}));
}

TEST(FixedCodeDeflate, FindsTheMatchesOfALogsLists) {
  const std::string list = FileList(20000);
  const size_t ours = DeflateWithFixedCodes(list).size();
  const size_t zlibs = CompressToMember(list).size();
  EXPECT_LT(ours, list.size() / 5);
  EXPECT_LT(ours, zlibs * 2) << "zlib: " << zlibs;
  // A repeat 32 KiB back is found: it costs a few bytes a 258-byte match.
  const std::string noise = RandomBytes(kWindowForTest, 9);
  EXPECT_LT(DeflateWithFixedCodes(noise + noise).size(), DeflateWithFixedCodes(noise).size() + noise.size() / 32);
}

}  // namespace
}  // namespace quill::gzip
