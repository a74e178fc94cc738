#include "format/zlib_stream.h"

#include <cstring>

#include "base/error.h"
#include "format/gzip_member.h"

namespace quill::gzip {

void FailWithZlibCode(int code) { throw Error(ZlibMessage(code)); }

uint32_t UpdateCrc(uint32_t crc, const void* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

RawInflate::RawInflate() {
  std::memset(&z_, 0, sizeof z_);
  int rc = inflateInit2(&z_, -MAX_WBITS);
  if (rc != Z_OK) FailWithZlibCode(rc);
}
RawInflate::~RawInflate() { inflateEnd(&z_); }

}  // namespace quill::gzip
