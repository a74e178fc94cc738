#include "format/gzip_pieces.h"

#include <gtest/gtest.h>

#include <string>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "test_streams.h"

namespace quill::gzip {
namespace {

using testing::ChunkyReader;
using testing::CompressibleBytes;
using testing::RandomBytes;

std::string Inflate(const std::string& member) {
  ChunkyReader input(member, 7000);
  MemoryStream output;
  ReadMember(input, output);
  return output.TakeData();
}

// Sizes around the cuts: the piece itself, the dictionary's reach and the
// cut between the second and third piece.
TEST(GzipPieces, RoundTripThroughTheInstallersReader) {
  const size_t sizes[] = {0,
                          1,
                          kDictionarySize,
                          kPieceSize - 1,
                          kPieceSize,
                          kPieceSize + 1,
                          kPieceSize + kDictionarySize + 1,
                          2 * kPieceSize,
                          3 * kPieceSize - 5};
  for (size_t size : sizes) {
    for (bool random : {false, true}) {
      SCOPED_TRACE(::testing::Message() << size << (random ? " random" : " compressible"));
      std::string data = random ? RandomBytes(size, 3) : CompressibleBytes(size, 3);
      std::string member = CompressInPieces(data);
      EXPECT_EQ(Inflate(member), data);
      EXPECT_EQ(GetUInt32LE(reinterpret_cast<const unsigned char*>(member.data()) + member.size() - 4),
                static_cast<uint32_t>(size));
    }
  }
}

TEST(GzipPieces, PieceCountFollowsTheLengthOnly) {
  EXPECT_EQ(PieceCount(0), 1u);
  EXPECT_EQ(PieceCount(1), 1u);
  EXPECT_EQ(PieceCount(kPieceSize), 1u);
  EXPECT_EQ(PieceCount(kPieceSize + 1), 2u);
  EXPECT_EQ(PieceCount(uint64_t{1} << 31), (uint64_t{1} << 31) / kPieceSize);
}

// Files up to one piece keep the bytes a single deflate stream gives them.
TEST(GzipPieces, OnePieceIsTheSingleStreamMember) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{100000}, kPieceSize}) {
    std::string data = CompressibleBytes(size, 5);
    EXPECT_EQ(CompressInPieces(data), CompressToMember(data)) << size;
  }
}

// A run of random bytes repeated over three pieces: every later piece finds
// its matches in the dictionary from the piece before, so the pieces cost
// about what one stream costs (without the dictionary each piece would pay
// for the whole run again).
TEST(GzipPieces, MatchesReachBackAcrossTheCut) {
  std::string unit = RandomBytes(20000, 9);
  std::string data;
  while (data.size() < 3 * kPieceSize) data += unit;
  std::string member = CompressInPieces(data);
  EXPECT_EQ(Inflate(member), data);
  EXPECT_LT(member.size(), CompressToMember(data).size() + unit.size() / 4);
}

// The pieces are made independently: deflated in any order, they join into
// the same member.
TEST(GzipPieces, PiecesDeflatedOutOfOrderJoinAlike) {
  std::string data = CompressibleBytes(2 * kPieceSize + 12345, 11);
  std::string third = DeflatePiece(std::string_view(data).substr(2 * kPieceSize - kDictionarySize, kDictionarySize),
                                   std::string_view(data).substr(2 * kPieceSize), true)
                          .deflated;
  DeflatedPiece second = DeflatePiece(std::string_view(data).substr(0, kPieceSize),  // more than needed
                                      std::string_view(data).substr(kPieceSize, kPieceSize), false);
  DeflatedPiece first = DeflatePiece("", std::string_view(data).substr(0, kPieceSize), false);
  DeflatedPiece last = DeflatePiece(std::string_view(data).substr(0, 2 * kPieceSize),
                                    std::string_view(data).substr(2 * kPieceSize), true);
  EXPECT_EQ(last.deflated, third);
  PieceJoiner joiner;
  std::string member = PieceJoiner::Header();
  for (const DeflatedPiece* piece : {&first, &second, &last}) {
    joiner.Add(*piece);
    member += piece->deflated;
  }
  member += joiner.Trailer();
  EXPECT_EQ(member, CompressInPieces(data));
}

}  // namespace
}  // namespace quill::gzip
