// The reference inflater: zlib, in every program.
#include <zlib.h>

#include <cstring>
#include <memory>

#include "base/error.h"
#include "format/gzip_member.h"
#include "format/member_inflate.h"

namespace quill::gzip {
namespace {

[[noreturn]] void Fail(int code) { throw Error(ZlibMessage(code)); }

uint32_t Crc(uint32_t crc, const unsigned char* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

class ZStream {
 public:
  ZStream() {
    std::memset(&z_, 0, sizeof z_);
    int rc = inflateInit2(&z_, -MAX_WBITS);
    if (rc != Z_OK) Fail(rc);
  }
  ~ZStream() { inflateEnd(&z_); }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  z_stream* get() { return &z_; }

 private:
  z_stream z_;
};

}  // namespace

Inflated InflateWithZlib(MemberInput& in, Stream& output) {
  ZStream inflater;
  z_stream* z = inflater.get();
  std::unique_ptr<unsigned char[]> out(new unsigned char[kInflateOutChunk]);
  Inflated result;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // The stream wants more input but there is none: it was cut short.
    if (!in.Fill()) Fail(Z_BUF_ERROR);
    z->next_in = const_cast<Bytef*>(in.data());
    z->avail_in = static_cast<uInt>(in.size());
    do {
      z->next_out = out.get();
      z->avail_out = kInflateOutChunk;
      rc = inflate(z, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;  // a raw stream has no dictionary
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Fail(rc);
      size_t have = kInflateOutChunk - z->avail_out;
      result.crc = Crc(result.crc, out.get(), have);
      result.size += have;
      output.WriteBuffer(out.get(), have);
    } while (z->avail_out == 0 && rc != Z_STREAM_END);
    in.Consume(in.size() - z->avail_in);
  }
  return result;
}

}  // namespace quill::gzip
