// The package payload appended behind the installer stub.
//
// Positions from the package start (Offset), integers little-endian:
//   0       32  block marker (any bytes; never read or compared)
//   32       4  script length L, signed 32-bit
//   36       L  script block: one gzip member holding the script text
//   36+L        file blocks of records 2, 3, ... back to back, each:
//                 32 bytes marker, then StoredSize bytes of data (a gzip
//                 member when the record's Compressed is 1, raw otherwise)
// No count, table, alignment or trailer: a block is found by adding up the
// lengths of all blocks before it.
#pragma once

#include <cstdint>

namespace quill::payload {

// The stub's own size and so the compiled-in start of the payload.
inline constexpr int32_t kStubSize = 364544;
inline constexpr int kMarkerSize = 32;
// What the packer writes as marker (32 ASCII characters, no terminator).
inline constexpr char kMarker[] = "QuillMarker/Package/Boundary/v01";
static_assert(sizeof(kMarker) - 1 == kMarkerSize);
// Records 0 and 1 stand for parts of the package itself and have no block.
inline constexpr int kFirstBlockRecord = 2;

}  // namespace quill::payload
