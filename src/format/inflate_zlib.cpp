// The reference inflater: zlib, in every program.
#include <memory>

#include "base/error.h"
#include "format/gzip_member.h"
#include "format/member_inflate.h"
#include "format/zlib_stream.h"

namespace quill::gzip {

// Input is refilled in the outer loop and output drained chunk by chunk in the inner one, with CRC
// and size accumulated over the inflated bytes.
Inflated InflateWithZlib(MemberInput& in, Stream& output, std::string_view dictionary) {
  RawInflate inflater;
  z_stream* z = inflater.get();
  if (!dictionary.empty()) {
    // Must precede the first inflate call, since early matches may reach back into the dictionary.
    int rc = inflateSetDictionary(z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                  static_cast<uInt>(dictionary.size()));
    if (rc != Z_OK) FailWithZlibCode(rc);
  }
  std::unique_ptr<unsigned char[]> out(new unsigned char[kInflateOutChunk]);
  Inflated result;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // The stream wants more input but there is none: it was cut short.
    if (!in.Fill()) FailWithZlibCode(Z_BUF_ERROR);
    z->next_in = const_cast<Bytef*>(in.data());
    z->avail_in = static_cast<uInt>(in.size());
    do {
      z->next_out = out.get();
      z->avail_out = kInflateOutChunk;
      rc = inflate(z, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;  // a raw stream has no dictionary
      // Z_BUF_ERROR only means no progress: after output that exactly filled the chunk, the next
      // call may produce nothing, so have is 0 and the outer loop fetches input.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) FailWithZlibCode(rc);
      size_t have = kInflateOutChunk - z->avail_out;
      result.crc = UpdateCrc(result.crc, out.get(), have);
      result.size += have;
      output.WriteBuffer(out.get(), have);
    } while (z->avail_out == 0 && rc != Z_STREAM_END);
    // Only bytes zlib used are consumed: with 100 offered and 8 left, 92 go, and the trailer stays
    // readable.
    in.Consume(in.size() - z->avail_in);
  }
  return result;
}

}  // namespace quill::gzip

namespace quill::gzip {

Inflated InflateStream(MemberInput& in, Stream& output, std::string_view dictionary) {
  return IsalBuiltIn() ? InflateWithIsal(in, output, dictionary) : InflateWithZlib(in, output, dictionary);
}

}  // namespace quill::gzip
