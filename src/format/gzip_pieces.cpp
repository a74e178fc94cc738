#include "format/gzip_pieces.h"

#include "base/error.h"
#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/zlib_stream.h"

namespace quill::gzip {

uint64_t PieceCount(uint64_t size) { return size == 0 ? 1 : (size + kPieceSize - 1) / kPieceSize; }

DeflatedPiece DeflatePiece(std::string_view dictionary, std::string_view data, bool last) {
  // The same parameters as WriteMember, so that a file of one piece gets
  // the very bytes a single deflate stream gives it.
  RawDeflate deflater;
  z_stream* z = deflater.get();
  if (dictionary.size() > kDictionarySize) dictionary.remove_prefix(dictionary.size() - kDictionarySize);
  if (!dictionary.empty()) {
    int rc = deflateSetDictionary(z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                  static_cast<uInt>(dictionary.size()));
    if (rc != Z_OK) FailWithZlibCode(rc);
  }
  DeflatedPiece piece;
  piece.size = data.size();
  piece.crc = UpdateCrc(0, data.data(), data.size());
  // The bound covers a whole stream in one call; a sync flush adds at most
  // an empty stored block and the bits pending before it.
  piece.deflated.resize(deflateBound(z, static_cast<uLong>(data.size())) + 16);
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z->avail_in = static_cast<uInt>(data.size());
  int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  size_t done = 0;
  for (;;) {
    z->next_out = reinterpret_cast<Bytef*>(piece.deflated.data() + done);
    z->avail_out = static_cast<uInt>(piece.deflated.size() - done);
    int rc = deflate(z, flush);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) FailWithZlibCode(rc);
    done = piece.deflated.size() - z->avail_out;
    // A flush is complete when it leaves output space unused.
    if (last ? rc == Z_STREAM_END : z->avail_out != 0) break;
    piece.deflated.resize(piece.deflated.size() * 2);
  }
  piece.deflated.resize(done);
  return piece;
}

std::string PieceJoiner::Header() {
  MemoryStream header;
  WriteMemberHeader(header);
  return header.TakeData();
}

void PieceJoiner::Add(const DeflatedPiece& piece) {
  crc_ = static_cast<uint32_t>(crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.size)));
  size_ += piece.size;
}

std::string PieceJoiner::Trailer() const {
  MemoryStream trailer;
  WriteMemberTrailer(trailer, crc_, size_);
  return trailer.TakeData();
}

std::string CompressInPieces(std::string_view data) {
  std::string member = PieceJoiner::Header();
  PieceJoiner joiner;
  uint64_t count = PieceCount(data.size());
  for (uint64_t i = 0; i < count; ++i) {
    size_t start = static_cast<size_t>(i * kPieceSize);
    size_t dictionary_start = start > kDictionarySize ? start - kDictionarySize : 0;
    DeflatedPiece piece = DeflatePiece(data.substr(dictionary_start, start - dictionary_start),
                                       data.substr(start, kPieceSize), i + 1 == count);
    joiner.Add(piece);
    member += piece.deflated;
  }
  return member + joiner.Trailer();
}

}  // namespace quill::gzip
