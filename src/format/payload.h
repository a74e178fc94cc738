// The package payload appended behind the installer stub: its one reader and
// writer. No other file knows where anything lies inside a payload.
//
// Positions from the payload's start, integers little-endian:
//   0       32  block marker (any bytes; never read or compared)
//   32       4  script length L, signed 32-bit
//   36       L  script block: one gzip member holding the script text
//   36+L        file blocks of records 2, 3, ... back to back, each:
//                 32 bytes marker, then StoredSize bytes of data (a gzip
//                 member when the record's Compressed is 1, raw otherwise)
// No count, table, alignment or trailer: a block is found by adding up the
// lengths of all blocks before it. Positions and sizes are signed 32-bit
// numbers, so a packaged file and the whole installer stay under 2 GiB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/stream.h"

namespace quill::payload {

// The stub's own size and so the compiled-in start of the payload.
inline constexpr int32_t kStubSize = 364544;
inline constexpr int kMarkerSize = 32;
// The marker and the script length in front of the script block.
inline constexpr int kHeaderSize = kMarkerSize + 4;
// What the packer writes as marker (32 ASCII characters, no terminator).
inline constexpr char kMarker[] = "QuillMarker/Package/Boundary/v01";
static_assert(sizeof(kMarker) - 1 == kMarkerSize);
// Records 0 and 1 stand for parts of the package itself and have no block.
inline constexpr int kFirstBlockRecord = 2;

// ---- reading ----

// Reads the script length of the payload at `start`. Raises "Stream read
// error" when the package ends first.
int32_t ReadScriptLength(Stream& package, int64_t start);

// Where the first file block lies for a script of `length` bytes, as a 32-bit
// position (an installer's positions are 32-bit numbers). Known before the
// length is judged: extraction looks for the blocks there even when the
// script could not be read.
int32_t FirstBlockOffset(int64_t start, int32_t script_length);

// The script block's bytes, read from the package's position right behind the
// length. A negative length raises "Invalid script length %d", a package
// that ends inside the block "Stream read error"; memory is never reserved
// beyond what the package holds.
std::string ReadScriptBlock(Stream& package, int32_t script_length);

// Whether the block of one record can be read whole.
enum class BlockState { kWhole, kNegativeSize, kCutShort };

// Walks the file blocks strictly forward, one record after the other, each
// block checked before anything of it is touched: a negative size would move
// the walk backwards into blocks already read, and a package cut short must
// fail wherever the cut falls, also inside a marker or before an empty last
// block.
class BlockWalk {
 public:
  BlockWalk(Stream& package, int64_t first_block);

  // The state of the next block, of `stored_size` bytes of data.
  BlockState Check(int32_t stored_size) const;
  // Stands the package at the next block's data and returns that position.
  // Raises "Invalid stored size %d for <key>" or "Stream read error" as
  // Check finds it.
  int64_t Enter(int32_t stored_size, const std::string& key);
  // Passes over the next block, after the same checks as Enter. Whatever
  // was read of a block, the next Enter stands right behind it: bytes behind
  // a gzip member inside its block are no part of the file.
  void Skip(int32_t stored_size, const std::string& key);
  // Where the next block's marker stands: behind the last block, the
  // payload's end.
  int64_t next() const { return next_; }

 private:
  void Require(int32_t stored_size, const std::string& key) const;

  Stream& package_;
  int64_t size_;  // of the package, read once
  int64_t next_;  // the next block's marker
};

// ---- writing ----

// The header in front of a script block of `script_length` bytes.
std::string Header(int32_t script_length);
// The marker in front of every file block.
inline std::string_view BlockMarker() { return std::string_view(kMarker, kMarkerSize); }

// The size of a payload's header and script block, and of one file block.
inline int64_t ScriptPartSize(int64_t script_length) { return kHeaderSize + script_length; }
inline int64_t BlockPartSize(int64_t stored_size) { return kMarkerSize + stored_size; }

}  // namespace quill::payload
