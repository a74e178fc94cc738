// zlib's deflate stream, apart from the rest of zlib_stream.h: only the
// programs that write members with zlib link it (see gzip_member_write.cpp).
#include <cstring>

#include "format/zlib_stream.h"

namespace quill::gzip {

RawDeflate::RawDeflate() {
  std::memset(&z_, 0, sizeof z_);
  int rc = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) FailWithZlibCode(rc);
}
RawDeflate::~RawDeflate() { deflateEnd(&z_); }

}  // namespace quill::gzip
