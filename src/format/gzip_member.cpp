#include "format/gzip_member.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "base/error.h"

namespace quill::gzip {
namespace {

constexpr size_t kChunk = 32768;
// Inflated data goes out in larger pieces: inflate copies the tail of every
// call's output into its window, and each piece is one write to the target,
// so bigger pieces mean fewer copies and system calls per megabyte.
constexpr size_t kOutChunk = 256 * 1024;

// FLG bits of the member header.
constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagReserved = 0xE0;

[[noreturn]] void Fail(int code) { throw Error(ZlibMessage(code)); }
[[noreturn]] void DataError() { Fail(Z_DATA_ERROR); }

uint32_t Crc(uint32_t crc, const unsigned char* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

// ---------------------------------------------------------------- writing

// One deflate stream from the first Feed to Finish, with the CRC-32 and the
// length of everything fed computed on the way, so the input is read once.
class Deflater {
 public:
  explicit Deflater(Stream& output) : output_(output), buffer_(new unsigned char[kChunk]) {
    std::memset(&z_, 0, sizeof z_);
    int rc = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9,
                          Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) Fail(rc);
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Feed(const unsigned char* data, size_t size) {
    crc_ = Crc(crc_, data, size);
    size_ += size;
    Run(data, size, Z_NO_FLUSH);
  }
  void Finish() { Run(nullptr, 0, Z_FINISH); }

  uint32_t crc() const { return crc_; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }  // mod 2^32, as ISIZE

 private:
  void Run(const unsigned char* data, size_t size, int flush) {
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    int rc;
    do {
      z_.next_out = buffer_.get();
      z_.avail_out = kChunk;
      rc = deflate(&z_, flush);
      // Z_BUF_ERROR only says no progress was possible this round; the
      // stream is intact and the loop ends on the next check.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Fail(rc);
      output_.WriteBuffer(buffer_.get(), kChunk - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  Stream& output_;
  std::unique_ptr<unsigned char[]> buffer_;
  z_stream z_;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

void WriteHeader(Stream& output) {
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

void WriteTrailer(Stream& output, const Deflater& deflater) {
  unsigned char trailer[8];
  PutUInt32LE(trailer, deflater.crc());
  PutUInt32LE(trailer + 4, deflater.size());
  output.WriteBuffer(trailer, sizeof trailer);
}

// ---------------------------------------------------------------- reading

// The input side of the reader: one 32 KiB buffer filled by single Read()
// calls, so short reads are fine. Whatever is left in the buffer when the
// member ends goes back to the input by a relative seek; a bounded view of a
// package block supports nothing more.
class InputBuffer {
 public:
  explicit InputBuffer(Stream& input) : input_(input), buffer_(new unsigned char[kChunk]) {}

  // False at the end of the input.
  bool Fill() {
    if (pos_ < end_) return true;
    pos_ = 0;
    end_ = input_.Read(buffer_.get(), kChunk);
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

  void GiveBack() {
    if (pos_ < end_) input_.Seek(-static_cast<int64_t>(end_ - pos_), SeekOrigin::kCurrent);
    pos_ = end_ = 0;
  }

 private:
  size_t Available(size_t wanted) const { return end_ - pos_ < wanted ? end_ - pos_ : wanted; }

  Stream& input_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// Checks and passes over the header, optional fields included.
void ReadHeader(InputBuffer& in) {
  unsigned char header[10];
  if (in.Take(header, sizeof header) < sizeof header) DataError();
  unsigned char flags = header[3];
  if (header[0] != 0x1F || header[1] != 0x8B || header[2] != Z_DEFLATED ||
      (flags & kFlagReserved) != 0) {
    DataError();
  }
  if (flags & kFlagExtra) {
    unsigned char xlen[2];
    if (in.Take(xlen, sizeof xlen) < sizeof xlen) DataError();
    in.Skip(GetUInt16LE(xlen));
  }
  if (flags & kFlagName) in.SkipZeroTerminated();
  if (flags & kFlagComment) in.SkipZeroTerminated();
  if (flags & kFlagHeaderCrc) in.Skip(2);
  if (!in.Fill()) DataError();
}

class Inflater {
 public:
  Inflater() {
    std::memset(&z_, 0, sizeof z_);
    int rc = inflateInit2(&z_, -MAX_WBITS);
    if (rc != Z_OK) Fail(rc);
  }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream* get() { return &z_; }

 private:
  z_stream z_;
};

struct Inflated {
  uint32_t crc = 0;
  uint64_t size = 0;
};

// Inflates the deflate stream into output piece by piece. On return the
// input buffer holds the bytes behind the deflate data.
Inflated InflateInto(InputBuffer& in, Stream& output) {
  Inflater inflater;
  z_stream* z = inflater.get();
  std::unique_ptr<unsigned char[]> out(new unsigned char[kOutChunk]);
  Inflated result;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // The stream wants more input but there is none: it was cut short.
    if (!in.Fill()) Fail(Z_BUF_ERROR);
    z->next_in = const_cast<Bytef*>(in.data());
    z->avail_in = static_cast<uInt>(in.size());
    do {
      z->next_out = out.get();
      z->avail_out = kOutChunk;
      rc = inflate(z, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;  // a raw stream has no dictionary
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Fail(rc);
      size_t have = kOutChunk - z->avail_out;
      result.crc = Crc(result.crc, out.get(), have);
      result.size += have;
      output.WriteBuffer(out.get(), have);
    } while (z->avail_out == 0 && rc != Z_STREAM_END);
    in.Consume(in.size() - z->avail_in);
  }
  return result;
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

void WriteMember(Stream& input, Stream& output) {
  WriteHeader(output);
  Deflater deflater(output);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  while (size_t got = input.Read(buffer.get(), kChunk)) deflater.Feed(buffer.get(), got);
  deflater.Finish();
  WriteTrailer(output, deflater);
}

void WriteMember(std::string_view data, Stream& output) {
  WriteHeader(output);
  Deflater deflater(output);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (size_t left = data.size(); left > 0;) {
    size_t n = left < kChunk ? left : kChunk;
    deflater.Feed(p, n);
    p += n;
    left -= n;
  }
  deflater.Finish();
  WriteTrailer(output, deflater);
}

std::string CompressToMember(std::string_view data) {
  MemoryStream output;
  WriteMember(data, output);
  return output.TakeData();
}

void ReadMember(Stream& input, Stream& output) {
  InputBuffer in(input);
  ReadHeader(in);
  Inflated inflated = InflateInto(in, output);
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
