// A small deflate writer of our own, for the install log's lists: the stub
// writes INSTALL.LOG but never needs zlib's deflate (17 KB) otherwise. The
// packer and everything else that compresses keep zlib's (gzip_member.h).
//
// The stream is one final block with the fixed Huffman codes (RFC 1951,
// 3.2.6); matches of 3 to 258 bytes are found through a hash of their first
// 3 bytes and a short chain over the last 32 KiB. Every inflater reads it,
// and the member is framed as every member of the system is
// (gzip_member.h). A log of a few entries comes out as small as zlib's
// default level makes it; 20,000 similar paths about 1.6 times as large
// (120 KB for 0.97 MB of text), the price of codes that need no table.
#pragma once

#include <string>
#include <string_view>

namespace quill::gzip {

// The raw deflate stream of data.
std::string DeflateWithFixedCodes(std::string_view data);

// One gzip member of data: the fixed header, DeflateWithFixedCodes(data),
// its CRC-32 and length.
std::string CompressToMemberWithFixedCodes(std::string_view data);

}  // namespace quill::gzip
