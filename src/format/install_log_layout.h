// The INSTALL.LOG layout: what one install put on the machine, as the
// uninstaller reads it.
//
// Layout (integers 32-bit signed little-endian, no gaps):
//   4   N   length of the system name in bytes
//   N       the system name (GBK, no terminator, never compressed)
//   4   L0  length of block 0;  L0 bytes: block 0, the file list
//   4   L1  length of block 1;  L1 bytes: block 1, the folder list
//   4   L2  length of block 2;  L2 bytes: block 2, the registry-key list
// A list's text is every entry followed by CR LF. Uncompressed, a block is
// that text; compressed, one gzip member of it (deflated with the fixed
// codes of fixed_code_deflate.h, which keeps zlib's deflate out of the
// stub). Nothing marks which form a file has; the installer always writes
// the compressed one.
#pragma once

#include <string>
#include <vector>

#include "base/stream.h"

namespace quill::install_log {

enum List { kFiles = 0, kFolders = 1, kRegistryKeys = 2, kListCount = 3 };

struct Contents {
  std::string system_name;
  std::vector<std::string> lists[kListCount];  // indexed by List
};

void Write(Stream& stream, const Contents& contents, bool compressed);
// Raises "Stream read error" for a log cut short, "Invalid install log: ..."
// for a negative length, and the gzip reader's errors for a damaged block.
Contents Read(Stream& stream, bool compressed);

}  // namespace quill::install_log
