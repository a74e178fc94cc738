// libdeflate's decoder, in every program: several times faster than zlib,
// for deflate data held whole.
#include <libdeflate.h>

#include <cstring>

#include "format/member_inflate.h"

namespace quill::gzip {

WholeInflater::WholeInflater() : decoder_(libdeflate_alloc_decompressor()) {}
WholeInflater::~WholeInflater() { libdeflate_free_decompressor(decoder_); }

bool WholeInflater::InflateToEnd(const unsigned char* data, size_t size, unsigned char* out, size_t room,
                                 size_t* taken, size_t* made) {
  return libdeflate_deflate_decompress_ex(decoder_, data, size, out, room, taken, made) == LIBDEFLATE_SUCCESS;
}

bool WholeInflater::InflatePiece(unsigned char* data, size_t size, bool last, unsigned char* out, size_t room,
                                 size_t* made) {
  // A piece that goes on ends the stream here once a last, empty block with
  // fixed codes (bits 1, 01 and the end code's seven zeros) is put behind
  // it; that block is then all the decoder takes of those two bytes.
  // libdeflate does not tell the bit it stopped at, so a piece made on
  // purpose to end mid-byte with a block that reads those two bytes as its
  // own could pass where a reader of the whole stream reads on differently;
  // the trailer's CRC-32 still judges the result, and no deflater ends a
  // sync-flushed piece so.
  size_t length = size;
  if (!last) {
    // What a sync flush leaves: LEN 0 and NLEN 0xFFFF of the stored block.
    if (size < 5 || std::memcmp(data + size - 4, "\x00\x00\xFF\xFF", 4) != 0) return false;
    data[length++] = 0x03;
    data[length++] = 0x00;
  }
  size_t taken = 0;
  return InflateToEnd(data, length, out, room, &taken, made) && taken == length;
}

}  // namespace quill::gzip
