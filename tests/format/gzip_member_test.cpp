#include "format/gzip_member.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "format/gzip_pieces.h"
#include "support/error_message.h"
#include "test_streams.h"

namespace quill::gzip {
namespace {

using testing::Bytes;
using testing::ChunkyReader;
using testing::CompressibleBytes;
using testing::RandomBytes;

// Header (FLG 0), raw deflate of "abc", CRC-32 and ISIZE of "abc".
const std::string kAbcDeflate = Bytes({0x4B, 0x4C, 0x4A, 0x06, 0x00});
const std::string kAbcTrailer = Bytes({0xC2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00});

std::string Header(unsigned flags) {
  return Bytes({0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 0});
}

std::string Inflate(Stream& input, Inflater inflater) {
  MemoryStream output;
  ReadMember(input, output, inflater);
  return output.TakeData();
}

// Runs ReadMember and returns the error's message ("" when none) and the
// bytes that reached the output either way.
struct ReadOutcome {
  std::string message;
  std::string output;
};

ReadOutcome TryRead(const std::string& member, Inflater inflater) {
  MemoryStream input(member);
  MemoryStream output;
  ReadOutcome outcome;
  try {
    ReadMember(input, output, inflater);
  } catch (const Error& e) {
    outcome.message = e.message();
  }
  outcome.output = output.Data();
  return outcome;
}

// The reading tests run against every inflater of the build: zlib,
// libdeflate, and ISA-L where it is built in.
std::vector<Inflater> BuiltInflaters() {
  std::vector<Inflater> inflaters{Inflater::kZlib, Inflater::kLibdeflate};
  if (HasInflater(Inflater::kIsal)) inflaters.push_back(Inflater::kIsal);
  return inflaters;
}

std::string InflaterName(const ::testing::TestParamInfo<Inflater>& info) {
  switch (info.param) {
    case Inflater::kZlib: return "zlib";
    case Inflater::kIsal: return "isal";
    case Inflater::kLibdeflate: return "libdeflate";
  }
  return "";
}

class GzipRead : public ::testing::TestWithParam<Inflater> {};
class GzipRoundTrip : public ::testing::TestWithParam<Inflater> {};
INSTANTIATE_TEST_SUITE_P(Inflaters, GzipRead, ::testing::ValuesIn(BuiltInflaters()), InflaterName);
INSTANTIATE_TEST_SUITE_P(Inflaters, GzipRoundTrip, ::testing::ValuesIn(BuiltInflaters()), InflaterName);

TEST(GzipWrite, EmptyAndAbcComeOutByteForByte) {
  EXPECT_EQ(CompressToMember(""),
            Bytes({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(CompressToMember("abc"),
            Bytes({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4B, 0x4C,
                   0x4A, 0x06, 0x00, 0xC2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00}));
}

TEST(GzipWrite, StreamInputFromItsPositionToItsEnd) {
  const std::string data = CompressibleBytes(70000, 3);
  MemoryStream input("PREFIX" + data);
  input.SetPosition(6);
  MemoryStream output("head");
  output.SetPosition(4);
  WriteMember(input, output);
  EXPECT_EQ(output.Data(), "head" + CompressToMember(data));
  EXPECT_EQ(input.Position(), input.Size());
}

// Sizes around the 32 KiB buffers of both directions, plus the larger ones
// that make deflate and inflate run many rounds.
TEST_P(GzipRoundTrip, SizesAndContents) {
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"32767 random", RandomBytes(32767, 1)},
      {"32768 random", RandomBytes(32768, 2)},
      {"32769 random", RandomBytes(32769, 3)},
      {"65537 compressible", CompressibleBytes(65537, 4)},
      {"100 KB random", RandomBytes(100 * 1024, 5)},
      {"5 MB compressible", CompressibleBytes(5 * 1024 * 1024, 6)},
      {"5 MB zeros", std::string(5 * 1024 * 1024, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string member = CompressToMember(c.data);

    MemoryStream source(c.data);
    MemoryStream written;
    WriteMember(source, written);
    EXPECT_EQ(written.Data(), member) << "stream and view writers differ";

    MemoryStream input(member);
    EXPECT_EQ(Inflate(input, GetParam()), c.data);
    EXPECT_EQ(input.Position(), static_cast<int64_t>(member.size()));

    ChunkyReader chunky(member, 7);
    EXPECT_EQ(Inflate(chunky, GetParam()), c.data);
    EXPECT_EQ(chunky.Position(), static_cast<int64_t>(member.size()));
  }
}

// The reader over-reads into its buffer; what lies behind the trailer must be
// handed back so the next reader finds it untouched.
TEST_P(GzipRead, InputStandsRightBehindTheTrailer) {
  const std::string first = CompressibleBytes(90000, 7);
  const std::string second = RandomBytes(40000, 8);
  const std::string m1 = CompressToMember(first);
  const std::string m2 = CompressToMember(second);
  const std::string junk = "JUNK after the members";

  for (size_t piece : {size_t{1}, size_t{13}, size_t{1 << 20}}) {
    SCOPED_TRACE(piece);
    ChunkyReader input(m1 + m2 + junk, piece);
    EXPECT_EQ(Inflate(input, GetParam()), first);
    EXPECT_EQ(input.Position(), static_cast<int64_t>(m1.size()));
    EXPECT_EQ(Inflate(input, GetParam()), second);
    EXPECT_EQ(input.Position(), static_cast<int64_t>(m1.size() + m2.size()));
    std::string rest(junk.size(), '\0');
    input.ReadBuffer(rest.data(), rest.size());
    EXPECT_EQ(rest, junk);
  }
}

TEST_P(GzipRead, BoundedViewOfAPackageBlock) {
  const std::string data = CompressibleBytes(200000, 9);
  const std::string member = CompressToMember(data);
  MemoryStream package("MARKER" + member + "NEXT BLOCK");
  package.SetPosition(6);

  BoundedReader exact(package, static_cast<int64_t>(member.size()));
  EXPECT_EQ(Inflate(exact, GetParam()), data);
  EXPECT_EQ(package.Position(), static_cast<int64_t>(6 + member.size()));

  // A window that ends inside the member reads like a cut-off input.
  package.SetPosition(6);
  BoundedReader cut(package, static_cast<int64_t>(member.size()) - 4);
  MemoryStream output;
  EXPECT_EQ(test::ErrorOf([&] { ReadMember(cut, output, GetParam()); }), "data error");
}

// Members as other tools write them: optional fields present, MTIME, XFL and
// OS set. All of them carry "abc".
TEST_P(GzipRead, OptionalHeaderFieldsArePassedOver) {
  struct Case {
    const char* name;
    std::string header;
  };
  const Case cases[] = {
      {"FTEXT", Header(0x01)},
      {"MTIME XFL OS", Bytes({0x1F, 0x8B, 0x08, 0x00, 0x12, 0x34, 0x56, 0x78, 0x02, 0x03})},
      {"FEXTRA", Header(0x04) + Bytes({0x06, 0x00, 'A', 'P', 0x02, 0x00, 0x00, 0x1F})},
      {"FEXTRA empty", Header(0x04) + Bytes({0x00, 0x00})},
      {"FNAME", Header(0x08) + std::string("setup.ini\0", 10)},
      {"FCOMMENT", Header(0x10) + std::string("made by hand\0", 13)},
      {"FHCRC", Header(0x02) + Bytes({0xAB, 0xCD})},
      {"all", Header(0x1F) + Bytes({0x02, 0x00, 0x00, 0x00}) + std::string("n\0c\0", 4) +
                  Bytes({0x00, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOutcome r = TryRead(c.header + kAbcDeflate + kAbcTrailer, GetParam());
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.output, "abc");
  }
}

TEST_P(GzipRead, FramingErrorsAreDataErrors) {
  const std::string body = kAbcDeflate + kAbcTrailer;
  struct Case {
    const char* name;
    std::string member;
  };
  const Case cases[] = {
      {"empty input", ""},
      {"nine header bytes", Header(0).substr(0, 9)},
      {"wrong ID1", Bytes({0x1E, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0}) + body},
      {"wrong ID2", Bytes({0x1F, 0x8C, 8, 0, 0, 0, 0, 0, 0, 0}) + body},
      {"CM 7", Bytes({0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 0}) + body},
      {"FLG bit 5", Header(0x20) + body},
      {"FLG bit 6", Header(0x40) + body},
      {"FLG bit 7", Header(0x80) + body},
      {"XLEN cut", Header(0x04) + Bytes({0x05})},
      {"extra field past the end", Header(0x04) + Bytes({0xFF, 0x00}) + body},
      {"FNAME without its zero", Header(0x08) + "name-without-end"},
      {"FCOMMENT without its zero", Header(0x10) + "comment"},
      {"FHCRC past the end", Header(0x02) + Bytes({0x00})},
      {"header only", Header(0)},
      {"no trailer", Header(0) + kAbcDeflate},
      {"seven trailer bytes", Header(0) + kAbcDeflate + kAbcTrailer.substr(0, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TryRead(c.member, GetParam()).message, "data error");
  }
}

TEST_P(GzipRead, CutDeflateStreamIsABufferError) {
  const std::string big = CompressToMember(RandomBytes(100000, 10));
  struct Case {
    const char* name;
    std::string member;
  };
  const Case cases[] = {
      {"abc cut after two bytes", Header(0) + kAbcDeflate.substr(0, 2)},
      {"large member cut in the middle", big.substr(0, big.size() / 2)},
      {"large member cut before the last block ends", big.substr(0, big.size() - 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TryRead(c.member, GetParam()).message, "buffer error");
  }
}

TEST_P(GzipRead, DamagedDeflateStreamIsADataError) {
  // BTYPE 11 is reserved.
  EXPECT_EQ(TryRead(Header(0) + Bytes({0x07, 0x00}) + kAbcTrailer, GetParam()).message, "data error");
  // A stored block whose NLEN is not the complement of LEN.
  EXPECT_EQ(TryRead(Header(0) + Bytes({0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}) +
                    kAbcTrailer, GetParam()).message,
            "data error");
}

// A wrong trailer is found only after the data went out; the bytes stay.
TEST_P(GzipRead, BadTrailerFailsAfterTheOutputWasWritten) {
  const std::string data = CompressibleBytes(150000, 11);
  const std::string member = CompressToMember(data);
  const size_t crc_at = member.size() - 8;
  const size_t isize_at = member.size() - 4;
  for (size_t at : {crc_at, crc_at + 3, isize_at, isize_at + 3}) {
    SCOPED_TRACE(at);
    std::string bad = member;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    ReadOutcome r = TryRead(bad, GetParam());
    EXPECT_EQ(r.message, "data error");
    EXPECT_EQ(r.output, data);
  }
}

TEST_P(GzipRead, OutputGoesAtItsPosition) {
  MemoryStream input(CompressToMember("abc"));
  MemoryStream output("0123456789");
  output.SetPosition(4);
  ReadMember(input, output, GetParam());
  EXPECT_EQ(output.Data(), "0123abc789");
}

// Damaged and cut members, every way round: the other inflaters must refuse
// what zlib refuses and read what zlib reads to the same bytes. A cut member
// is a "buffer error" for all; damaged deflate data may be a "data error"
// for ISA-L (and libdeflate, which hands such data to ISA-L on the host)
// where zlib still asks for more input.
TEST(GzipInflaters, AgreeOnDamagedMembers) {
  const std::string members[] = {CompressToMember(CompressibleBytes(300000, 31)),
                                 CompressToMember(RandomBytes(70000, 32)),
                                 CompressToMember(std::string(100000, 'z')),
                                 CompressInPieces(CompressibleBytes(3 * kPieceSize + 999, 34))};
  std::vector<Inflater> others{Inflater::kLibdeflate};
  if (HasInflater(Inflater::kIsal)) others.push_back(Inflater::kIsal);
  std::mt19937 gen(33);
  for (const std::string& member : members) {
    for (int round = 0; round < 120; ++round) {
      std::string bad = member;
      if (round % 3 == 0) {
        bad.resize(gen() % member.size());
      } else {
        for (int flips = 1 + round % 3; flips > 0; --flips) {
          size_t at = 10 + gen() % (member.size() - 10);
          bad[at] = static_cast<char>(bad[at] ^ (1 << gen() % 8));
        }
      }
      ReadOutcome zlib = TryRead(bad, Inflater::kZlib);
      for (Inflater other : others) {
        SCOPED_TRACE(other == Inflater::kIsal ? "ISA-L" : "libdeflate");
        ReadOutcome read = TryRead(bad, other);
        ASSERT_EQ(read.message.empty(), zlib.message.empty()) << "round " << round << ": " << zlib.message;
        if (round % 3 == 0) {
          EXPECT_EQ(read.message, zlib.message) << "round " << round;
        }
        if (zlib.message.empty()) {
          EXPECT_EQ(read.output, zlib.output);
        }
      }
    }
  }
}

TEST(GzipMessages, ZlibTextsForTheErrorCodes) {
  EXPECT_STREQ(ZlibMessage(-1), "file error");
  EXPECT_STREQ(ZlibMessage(-2), "stream error");
  EXPECT_STREQ(ZlibMessage(-3), "data error");
  EXPECT_STREQ(ZlibMessage(-4), "insufficient memory");
  EXPECT_STREQ(ZlibMessage(-5), "buffer error");
  EXPECT_STREQ(ZlibMessage(-6), "incompatible version");
}

}  // namespace
}  // namespace quill::gzip
