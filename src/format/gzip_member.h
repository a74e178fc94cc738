// The gzip member (RFC 1952): the one compressed form of the system, used for
// the script block, compressed file blocks, compressed scripts and the
// compressed install log. The packer writes files of more than one piece as
// members in pieces (gzip_pieces.h), whose header has an extra field.
//
// Layout as written here:
//   0  1  ID1 = 0x1F
//   1  1  ID2 = 0x8B
//   2  1  CM  = 8 (deflate)
//   3  1  FLG = 0
//   4  4  MTIME = 0
//   8  1  XFL = 0
//   9  1  OS  = 0
//  10  n  raw deflate (zlib level -1, window bits -15, memory level 9)
//  10+n 4 CRC-32 of the data, little-endian
//  14+n 4 ISIZE: data length mod 2^32, little-endian
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/stream.h"

namespace quill::gzip {

// Writes one member of input's bytes from its position to its end.
// Deflate failures raise zlib's message for the code.
void WriteMember(Stream& input, Stream& output);
// Writes one member of data.
void WriteMember(std::string_view data, Stream& output);
std::string CompressToMember(std::string_view data);

// The fixed 10-byte header above, and the trailer of data with this CRC-32
// and length (stored mod 2^32).
void WriteMemberHeader(Stream& output);
void WriteMemberTrailer(Stream& output, uint32_t crc, uint64_t size);

// Reads one member at input's position and inflates it into output at its
// position. Afterwards input stands right behind the member's trailer.
// Framing errors raise "data error"; inflate failures zlib's message for the
// code. Bytes inflated before a bad trailer is found stay in the output.
// Reads with the fastest inflater of the build (a MemberReader of its own).
void ReadMember(Stream& input, Stream& output);

// The decoders. zlib is in every build and the reference; the others read
// the same members to the same bytes, several times faster:
// - kIsal streams like zlib, and is built into the host's programs only;
// - kLibdeflate (every build) reads a member whole when it fits a piece
//   (gzip_pieces.h) and a member in pieces on several threads, and streams
//   every other member with the fastest of the two above.
// All refuse the same members with the same messages, but for one case:
// deflate data with an impossible code may be a "data error" for ISA-L where
// zlib, still reading, says "buffer error".
enum class Inflater { kZlib, kIsal, kLibdeflate };
bool HasInflater(Inflater inflater);
Inflater FastestInflater();
// The fastest that reads every member as one stream on one thread.
Inflater FastestStreamInflater();
void ReadMember(Stream& input, Stream& output, Inflater inflater);

struct MemberWork;

// The most threads a member's pieces are inflated on.
inline constexpr unsigned kMaxInflateThreads = 8;

// Reads member after member, keeping its buffers, about 2 MiB per thread,
// between them.
class MemberReader {
 public:
  // `threads` inflate a member's pieces: 0 is one per processor (at most
  // kMaxInflateThreads), 1 the calling thread alone.
  explicit MemberReader(Inflater inflater = FastestInflater(), unsigned threads = 0);
  ~MemberReader();
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  void Read(Stream& input, Stream& output);

 private:
  Inflater inflater_;
  std::unique_ptr<MemberWork> work_;
};

// zlib's message for a return code (-1 "file error" ... -6 "incompatible version").
const char* ZlibMessage(int code);

}  // namespace quill::gzip
