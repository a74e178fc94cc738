// Arbitrary bytes as a gzip member: the reader may refuse them with
// quill::Error but must not crash, hang or touch memory outside its buffers,
// and its inflaters must agree with zlib: ISA-L, and libdeflate reading
// members whole and in pieces (an index in the extra field), on one thread
// and on several.
// The input is served in short pieces with relative seeks only, as a bounded
// view of a package block serves it. Every input is also written as a member
// by zlib and by the packer's deflater and read back, which must give the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "base/error.h"
#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/gzip_pieces.h"

namespace {

class PieceReader : public quill::Stream {
 public:
  PieceReader(const uint8_t* data, size_t size, size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  size_t Read(void* buffer, size_t count) override {
    size_t n = size_ - position_;
    if (n > count) n = count;
    if (n > piece_) n = piece_;
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, quill::SeekOrigin origin) override {
    int64_t target = static_cast<int64_t>(position_) + offset;
    if (origin != quill::SeekOrigin::kCurrent || target < 0 ||
        target > static_cast<int64_t>(size_)) {
      std::abort();
    }
    position_ = static_cast<size_t>(target);
    return target;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t position_ = 0;
};

// Keeps only a digest of the inflated bytes, so a member that expands
// enormously costs time but no memory.
class Digest : public quill::Stream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override {
    crc_ = crc32(crc_, static_cast<const Bytef*>(buffer), static_cast<uInt>(count));
    size_ += count;
    return count;
  }
  int64_t Seek(int64_t, quill::SeekOrigin) override { return 0; }
  uLong crc() const { return crc_; }
  uint64_t size() const { return size_; }

 private:
  uLong crc_ = 0;
  uint64_t size_ = 0;
};

struct Outcome {
  std::string message;
  uLong crc = 0;
  uint64_t size = 0;
  size_t position = 0;
};

Outcome Read(const uint8_t* data, size_t size, size_t piece, quill::gzip::Inflater inflater, unsigned threads) {
  PieceReader input(data, size, piece);
  Digest output;
  Outcome outcome;
  try {
    quill::gzip::MemberReader(inflater, threads).Read(input, output);
  } catch (const quill::Error& e) {
    outcome.message = e.message();
  }
  outcome.crc = output.crc();
  outcome.size = output.size();
  outcome.position = static_cast<size_t>(input.Position());
  return outcome;
}

// The verdict always; where zlib reads the member, the bytes and where the
// input stands. A member that fails may have had different amounts written
// before: a reader of pieces writes whole pieces, a stream reader chunks.
void Agree(const Outcome& zlib, const Outcome& other) {
  if (other.message.empty() != zlib.message.empty()) std::abort();
  if (zlib.message.empty() && (other.crc != zlib.crc || other.size != zlib.size || other.position != zlib.position))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] % 8 == 0 ? 1u << 20 : data[0] % 8;
  // Every inflater of the build reads the input. The message may differ for
  // deflate data that is invalid: ISA-L (which also takes up what libdeflate
  // leaves on the host) refuses an impossible code ("data error") where zlib
  // may first ask for more input ("buffer error").
  using quill::gzip::Inflater;
  Outcome zlib = Read(data + 1, size - 1, piece, Inflater::kZlib, 1);
  if (quill::gzip::HasInflater(Inflater::kIsal)) Agree(zlib, Read(data + 1, size - 1, piece, Inflater::kIsal, 1));
  Agree(zlib, Read(data + 1, size - 1, piece, Inflater::kLibdeflate, 1));
  Agree(zlib, Read(data + 1, size - 1, piece, Inflater::kLibdeflate, 3));

  std::string plain(reinterpret_cast<const char*>(data), size);
  quill::MemoryStream member(quill::gzip::CompressToMember(plain));
  quill::MemoryStream back;
  quill::gzip::ReadMember(member, back);
  if (back.Data() != plain || member.Position() != member.Size()) std::abort();
  quill::MemoryStream packed(quill::gzip::CompressInPieces(plain));
  quill::MemoryStream unpacked;
  quill::gzip::ReadMember(packed, unpacked);
  if (unpacked.Data() != plain || packed.Position() != packed.Size()) std::abort();
  return 0;
}
