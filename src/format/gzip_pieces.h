// One gzip member deflated in independent pieces, so that the pieces of a
// large file can be compressed on several threads at once.
//
// The data is cut every kPieceSize bytes. Each piece is deflated on its own,
// primed with the 32 KiB of data before it as its dictionary (so matches
// still reach back across the cut), and every piece but the last ends with a
// sync flush: an empty stored block that leaves the stream on a byte
// boundary without ending it. The pieces laid end to end are one raw
// deflate stream, framed by the usual header and a trailer whose CRC-32 is
// combined from the pieces' CRCs (layout in gzip_member.h).
//
// The cut points depend only on the data's length, never on how many
// threads deflate, so the member is the same bytes however it was made. Data
// of one piece or less comes out exactly as WriteMember writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::gzip {

inline constexpr size_t kPieceSize = size_t{1} << 20;
inline constexpr size_t kDictionarySize = 32768;

// How many pieces data of `size` bytes is cut into (empty data is one piece).
uint64_t PieceCount(uint64_t size);

struct DeflatedPiece {
  std::string deflated;  // raw deflate, ending on a byte boundary
  uint32_t crc = 0;      // CRC-32 of the piece's data
  uint64_t size = 0;     // length of the piece's data
};

// Deflates one piece. `dictionary` is the data right before the piece (at
// most its last kDictionarySize bytes are used; empty for the first piece);
// `last` ends the deflate stream. Failures raise zlib's message.
DeflatedPiece DeflatePiece(std::string_view dictionary, std::string_view data, bool last);

// Frames deflated pieces, handed over in order, into one member.
class PieceJoiner {
 public:
  static std::string Header();
  void Add(const DeflatedPiece& piece);
  // The trailer of the pieces added so far.
  std::string Trailer() const;

 private:
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

// The whole member of data, made piece by piece on the calling thread.
std::string CompressInPieces(std::string_view data);

}  // namespace quill::gzip
