// The member reader's parts, shared by its inflaters: the buffered input,
// the raw deflate decoders that stream (zlib, the reference, in every
// program; ISA-L, several times faster on x86-64, in the host's programs),
// libdeflate's, which takes data whole, and the readers of members whole
// and in pieces built on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/gzip_pieces.h"

struct libdeflate_decompressor;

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
// piece; `dictionary` is the data before it (at most 32 KiB), for a stream
// taken up in its middle, at a block boundary. On return the input buffer
// holds the bytes behind the deflate data. Damaged data raises "data error",
// data cut short "buffer error"; bytes inflated before the fault stay in the
// output.
Inflated InflateWithZlib(MemberInput& in, Stream& output, std::string_view dictionary = {});
Inflated InflateWithIsal(MemberInput& in, Stream& output, std::string_view dictionary = {});  // only when IsalBuiltIn()
bool IsalBuiltIn();
// The fastest of the two in this build.
Inflated InflateStream(MemberInput& in, Stream& output, std::string_view dictionary = {});

// libdeflate's decoder, for deflate data held whole in memory.
class WholeInflater {
 public:
  WholeInflater();
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;
  bool IsOpen() const { return decoder_ != nullptr; }

  // The deflate stream that starts at data and ends within its `size` bytes,
  // into out (room bytes): true with the bytes it took and made; false when
  // the data is no such stream or makes more than room.
  bool InflateToEnd(const unsigned char* data, size_t size, unsigned char* out, size_t room,
                    size_t* taken, size_t* made);
  // One piece of a member in pieces (gzip_pieces.h): all its `size` bytes
  // and no more, ending the stream when it is the last, and ending on a
  // block boundary when it is not. The two bytes behind the data are the
  // decoder's to write.
  bool InflatePiece(unsigned char* data, size_t size, bool last, unsigned char* out, size_t room,
                    size_t* made);

 private:
  ::libdeflate_decompressor* decoder_;
};

struct PieceSlot;

// The buffers and decoders of a MemberReader, kept between members, and how
// many threads inflate pieces (1: the calling thread itself).
struct MemberWork {
  explicit MemberWork(unsigned threads);
  ~MemberWork();
  MemberWork(const MemberWork&) = delete;
  MemberWork& operator=(const MemberWork&) = delete;

  unsigned threads;
  WholeInflater decoder;  // the calling thread's
  // A piece's deflate data and content each; made when first needed.
  std::vector<std::unique_ptr<PieceSlot>> slots;
};

// A member with no index whose deflate data and content both fit a piece,
// read whole: true when it was (with the input behind its deflate data);
// false, with nothing read or written, when it must stream.
bool InflateWhole(MemberInput& in, Stream& output, MemberWork& work, Inflated* inflated);

// The pieces of a member, inflated on up to `threads` threads and written
// in order. A piece that does not inflate on its own as the index says is
// taken up where it starts by the stream decoder, with the data before it as
// dictionary, so the verdict and the bytes are those of a reader of the
// whole stream.
Inflated InflateInPieces(MemberInput& in, Stream& output, const PieceIndex& index, MemberWork& work);

// Inflated data goes out in larger pieces than the input comes in: each
// piece is one write to the target, so bigger pieces mean fewer copies and
// system calls per megabyte.
inline constexpr size_t kInflateOutChunk = 256 * 1024;

}  // namespace quill::gzip
