// ISA-L's inflater, for the host's programs. It reads the deflate data only;
// the member's framing stays with the reader, which checks the CRC-32 that
// ISA-L computes on the way (ISAL_GZIP_NO_HDR: a CRC, no header or trailer).
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <memory>

#include "base/error.h"
#include "format/gzip_member.h"
#include "format/member_inflate.h"

namespace quill::gzip {

bool IsalBuiltIn() { return true; }

Inflated InflateWithIsal(MemberInput& in, Stream& output, std::string_view dictionary) {
  // About 80 KiB of tables and window: on the heap, not the stack.
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP_NO_HDR;
  if (!dictionary.empty() &&
      isal_inflate_set_dict(state.get(), reinterpret_cast<uint8_t*>(const_cast<char*>(dictionary.data())),
                            static_cast<uint32_t>(dictionary.size())) != COMP_OK) {
    throw Error(ZlibMessage(Z_STREAM_ERROR));
  }
  std::unique_ptr<unsigned char[]> out(new unsigned char[kInflateOutChunk]);
  Inflated result;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    // The stream wants more input but there is none: it was cut short.
    if (!in.Fill()) throw Error(ZlibMessage(Z_BUF_ERROR));
    state->next_in = const_cast<uint8_t*>(in.data());
    state->avail_in = static_cast<uint32_t>(in.size());
    do {
      state->next_out = out.get();
      state->avail_out = kInflateOutChunk;
      int rc = isal_inflate(state.get());
      size_t have = kInflateOutChunk - state->avail_out;
      result.size += have;
      output.WriteBuffer(out.get(), have);
      // Any fault of the data (a bad block, symbol or distance, or a
      // dictionary a raw stream cannot have) is zlib's "data error".
      if (rc != ISAL_DECOMP_OK) throw Error(ZlibMessage(Z_DATA_ERROR));
    } while (state->avail_out == 0 && state->block_state != ISAL_BLOCK_FINISH);
    in.Consume(in.size() - state->avail_in);
  }
  // ISA-L reads up to eight bytes ahead into its bit buffer; whole bytes
  // left there at the end of the stream are the trailer's.
  in.Unconsume(state->read_in_length / 8);
  result.crc = state->crc;
  return result;
}

}  // namespace quill::gzip
