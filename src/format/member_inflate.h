// The member reader's parts, shared by its inflaters: the buffered input,
// and the raw deflate decoders. zlib is the reference and the only decoder
// of the Windows programs; ISA-L, several times faster on x86-64, is built
// into the host's programs and reads members there.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "base/stream.h"

namespace quill::gzip {

// The input side of the reader: one 32 KiB buffer filled by single Read()
// calls, so short reads are fine. Whatever is left in the buffer when the
// member ends goes back to the input by a relative seek; a bounded view of a
// package block supports nothing more.
class MemberInput {
 public:
  explicit MemberInput(Stream& input) : input_(input), buffer_(new unsigned char[kSize]) {}

  // False at the end of the input.
  bool Fill() {
    if (pos_ < end_) return true;
    pos_ = 0;
    end_ = input_.Read(buffer_.get(), kSize);
    return end_ > 0;
  }

  // Copies up to count bytes; returns how many there were.
  size_t Take(unsigned char* out, size_t count) {
    size_t done = 0;
    while (done < count && Fill()) {
      size_t n = Available(count - done);
      std::memcpy(out + done, buffer_.get() + pos_, n);
      pos_ += n;
      done += n;
    }
    return done;
  }

  void Skip(size_t count) {
    while (count > 0 && Fill()) {
      size_t n = Available(count);
      pos_ += n;
      count -= n;
    }
  }

  // Passes over the bytes up to and including the next zero byte.
  void SkipZeroTerminated() {
    while (Fill()) {
      const unsigned char* start = buffer_.get() + pos_;
      const void* zero = std::memchr(start, 0, end_ - pos_);
      if (zero) {
        pos_ += static_cast<const unsigned char*>(zero) - start + 1;
        return;
      }
      pos_ = end_;
    }
  }

  const unsigned char* data() const { return buffer_.get() + pos_; }
  size_t size() const { return end_ - pos_; }
  void Consume(size_t count) { pos_ += count; }

  // Steps back over the last count bytes taken, also into the data before
  // the buffer (by a relative seek of the input).
  void Unconsume(size_t count) {
    if (count <= pos_) {
      pos_ -= count;
      return;
    }
    input_.Seek(-static_cast<int64_t>(end_ - pos_ + count), SeekOrigin::kCurrent);
    pos_ = end_ = 0;
  }

  void GiveBack() {
    if (pos_ < end_) input_.Seek(-static_cast<int64_t>(end_ - pos_), SeekOrigin::kCurrent);
    pos_ = end_ = 0;
  }

 private:
  static constexpr size_t kSize = 32768;
  size_t Available(size_t wanted) const { return end_ - pos_ < wanted ? end_ - pos_ : wanted; }

  Stream& input_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

struct Inflated {
  uint32_t crc = 0;   // CRC-32 of the inflated bytes
  uint64_t size = 0;
};

// Inflate the raw deflate stream at in's position into output piece by
// piece. On return the input buffer holds the bytes behind the deflate data.
// Damaged data raises "data error", data cut short "buffer error"; bytes
// inflated before the fault stay in the output.
Inflated InflateWithZlib(MemberInput& in, Stream& output);
Inflated InflateWithIsal(MemberInput& in, Stream& output);  // only when IsalBuiltIn()
bool IsalBuiltIn();

// Inflated data goes out in larger pieces than the input comes in: each
// piece is one write to the target, so bigger pieces mean fewer copies and
// system calls per megabyte.
inline constexpr size_t kInflateOutChunk = 256 * 1024;

}  // namespace quill::gzip
