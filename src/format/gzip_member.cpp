#include "format/gzip_member.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "format/member_inflate.h"
#include "format/zlib_stream.h"
#include "platform/platform.h"

namespace quill::gzip {
namespace {

// FLG bits of the member header.
constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagReserved = 0xE0;

[[noreturn]] void DataError() { FailWithZlibCode(Z_DATA_ERROR); }

}  // namespace

void WriteMemberHeader(Stream& output) {
  unsigned char header[10];
  header[0] = 0x1F;            // ID1
  header[1] = 0x8B;            // ID2
  header[2] = Z_DEFLATED;      // CM
  header[3] = 0;               // FLG: no optional fields
  PutUInt32LE(header + 4, 0);  // MTIME
  header[8] = 0;               // XFL
  header[9] = 0;               // OS
  output.WriteBuffer(header, sizeof header);
}

void WriteMemberTrailer(Stream& output, uint32_t crc, uint64_t size) {
  unsigned char trailer[8];
  PutUInt32LE(trailer, crc);
  PutUInt32LE(trailer + 4, static_cast<uint32_t>(size));
  output.WriteBuffer(trailer, sizeof trailer);
}

namespace {

// ---------------------------------------------------------------- reading

// Checks and passes over the header, optional fields included; finds the
// index of a member in pieces among the extra field's subfields.
bool ReadHeader(MemberInput& in, PieceIndex* index) {
  unsigned char header[10];
  if (in.Take(header, sizeof header) < sizeof header) DataError();
  unsigned char flags = header[3];
  if (header[0] != 0x1F || header[1] != 0x8B || header[2] != Z_DEFLATED ||
      (flags & kFlagReserved) != 0) {
    DataError();
  }
  bool indexed = false;
  if (flags & kFlagExtra) {
    unsigned char xlen[2];
    if (in.Take(xlen, sizeof xlen) < sizeof xlen) DataError();
    size_t size = GetUInt16LE(xlen);
    std::unique_ptr<unsigned char[]> extra(new unsigned char[size]);
    // An extra field cut short is passed over as far as it goes; the
    // missing deflate data behind it is the error.
    indexed = in.Take(extra.get(), size) == size && FindPieceIndex(extra.get(), size, index);
  }
  if (flags & kFlagName) in.SkipZeroTerminated();
  if (flags & kFlagComment) in.SkipZeroTerminated();
  if (flags & kFlagHeaderCrc) in.Skip(2);
  if (!in.Fill()) DataError();
  return indexed;
}

}  // namespace

const char* ZlibMessage(int code) {
  switch (code) {
    case Z_NEED_DICT: return "need dictionary";
    case Z_STREAM_END: return "stream end";
    case Z_OK: return "";
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "";
  }
}

bool HasInflater(Inflater inflater) { return inflater != Inflater::kIsal || IsalBuiltIn(); }

Inflater FastestInflater() { return Inflater::kLibdeflate; }

Inflater FastestStreamInflater() { return IsalBuiltIn() ? Inflater::kIsal : Inflater::kZlib; }

void ReadMember(Stream& input, Stream& output) { MemberReader().Read(input, output); }

void ReadMember(Stream& input, Stream& output, Inflater inflater) { MemberReader(inflater).Read(input, output); }

MemberReader::MemberReader(Inflater inflater, unsigned threads) : inflater_(inflater) {
  if (!HasInflater(inflater)) throw Error("ISA-L is not part of this build");
  if (threads == 0) threads = std::min(platform::ProcessorCount(), kMaxInflateThreads);
  work_ = std::make_unique<MemberWork>(threads);
}

MemberReader::~MemberReader() = default;

void MemberReader::Read(Stream& input, Stream& output) {
  MemberInput in(input);
  PieceIndex index;
  bool indexed = ReadHeader(in, &index);
  Inflated inflated;
  switch (inflater_) {
    case Inflater::kZlib: inflated = InflateWithZlib(in, output); break;
    case Inflater::kIsal: inflated = InflateWithIsal(in, output); break;
    case Inflater::kLibdeflate:
      if (indexed)
        inflated = InflateInPieces(in, output, index, *work_);
      else if (!InflateWhole(in, output, *work_, &inflated))
        inflated = InflateStream(in, output);
      break;
  }
  unsigned char trailer[8];
  size_t got = in.Take(trailer, sizeof trailer);
  in.GiveBack();
  if (got < sizeof trailer) DataError();
  if (GetUInt32LE(trailer) != inflated.crc ||
      GetUInt32LE(trailer + 4) != static_cast<uint32_t>(inflated.size)) {
    DataError();
  }
}

}  // namespace quill::gzip
