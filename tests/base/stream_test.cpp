#include "base/stream.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/error_message.h"

namespace quill {
namespace {

using test::ErrorOf;

TEST(MemoryStream, WritesOverAndBeyondItsEnd) {
  MemoryStream s;
  s.WriteBuffer("hello", 5);
  s.SetPosition(1);
  s.WriteBuffer("EL", 2);
  s.Seek(0, SeekOrigin::kEnd);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Data(), "hELlo!");
  s.SetPosition(8);
  s.WriteBuffer("x", 1);
  EXPECT_EQ(s.Data(), std::string("hELlo!\0\0x", 9));
}

TEST(MemoryStream, ShortReadsAndReadBuffer) {
  MemoryStream s("abc");
  char b[8];
  EXPECT_EQ(s.Read(b, 8), 3u);
  EXPECT_EQ(s.Read(b, 8), 0u);
  s.SetPosition(1);
  EXPECT_EQ(ErrorOf([&] { s.ReadBuffer(b, 3); }), "Stream read error");
}

TEST(BoundedReader, NeverReadsPastItsWindow) {
  MemoryStream base("0123456789");
  base.SetPosition(2);
  BoundedReader view(base, 4);
  char b[16];
  EXPECT_EQ(view.Size(), 4);
  EXPECT_EQ(view.Read(b, 16), 4u);
  EXPECT_EQ(std::string(b, 4), "2345");
  EXPECT_EQ(view.Read(b, 16), 0u);
  view.Seek(-3, SeekOrigin::kCurrent);
  EXPECT_EQ(view.Read(b, 1), 1u);
  EXPECT_EQ(b[0], '3');
  EXPECT_EQ(base.Position(), 4);
}

TEST(StreamCopy, CopiesExactlyOrFails) {
  std::string big(100000, 'q');
  MemoryStream src(big), dst;
  dst.CopyFrom(src, 70000);
  EXPECT_EQ(dst.Size(), 70000);
  EXPECT_EQ(ErrorOf([&] { dst.CopyFrom(src, 40000); }), "Stream read error");
}

TEST(LittleEndian, Int32RoundTripAndShortRead) {
  MemoryStream s;
  WriteInt32LE(s, -2);
  WriteInt32LE(s, 0x59000);
  EXPECT_EQ(s.Data(), std::string("\xFE\xFF\xFF\xFF\x00\x90\x05\x00", 8));
  s.SetPosition(0);
  EXPECT_EQ(ReadInt32LE(s), -2);
  EXPECT_EQ(ReadInt32LE(s), 0x59000);
  EXPECT_EQ(ErrorOf([&] { ReadInt32LE(s); }), "Stream read error");
}

TEST(Messages, ExactTexts) {
  EXPECT_EQ(msg::ListIndexOutOfBounds(-1), "List index out of bounds (-1)");
  EXPECT_EQ(msg::NotAValidInteger("x"), "'x' is not a valid integer value");
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(IntToStr(0), "0");
}

}  // namespace
}  // namespace quill
