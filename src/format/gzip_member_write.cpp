// Writing members with zlib's deflate: the packer's, the tool's and the
// compressed scripts'. In a file of its own, so that a program that only
// reads members (and writes its install log with fixed_code_deflate.h), the
// stub, links no deflate: its linker keeps every function of a file it
// takes, for the unwind tables that name them all.
#include <zlib.h>

#include <memory>

#include "format/gzip_member.h"
#include "format/zlib_stream.h"

namespace quill::gzip {
namespace {

constexpr size_t kChunk = 32768;

// One deflate stream from the first Feed to Finish, with the CRC-32 and the
// length of everything fed computed on the way, so the input is read once.
class Deflater {
 public:
  explicit Deflater(Stream& output) : output_(output), buffer_(new unsigned char[kChunk]) {}

  void Feed(const unsigned char* data, size_t size) {
    crc_ = UpdateCrc(crc_, data, size);
    size_ += size;
    Run(data, size, Z_NO_FLUSH);
  }
  void Finish() { Run(nullptr, 0, Z_FINISH); }

  uint32_t crc() const { return crc_; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }  // mod 2^32, as ISIZE

 private:
  void Run(const unsigned char* data, size_t size, int flush) {
    z_stream* z = deflate_.get();
    z->next_in = const_cast<Bytef*>(data);
    z->avail_in = static_cast<uInt>(size);
    int rc;
    do {
      z->next_out = buffer_.get();
      z->avail_out = kChunk;
      rc = deflate(z, flush);
      // Z_BUF_ERROR only says no progress was possible this round; the
      // stream is intact and the loop ends on the next check.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) FailWithZlibCode(rc);
      output_.WriteBuffer(buffer_.get(), kChunk - z->avail_out);
    } while (z->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  Stream& output_;
  std::unique_ptr<unsigned char[]> buffer_;
  RawDeflate deflate_;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
};

}  // namespace

void WriteMember(Stream& input, Stream& output) {
  WriteMemberHeader(output);
  Deflater deflater(output);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  while (size_t got = input.Read(buffer.get(), kChunk)) deflater.Feed(buffer.get(), got);
  deflater.Finish();
  WriteMemberTrailer(output, deflater.crc(), deflater.size());
}

void WriteMember(std::string_view data, Stream& output) {
  WriteMemberHeader(output);
  Deflater deflater(output);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (size_t left = data.size(); left > 0;) {
    size_t n = left < kChunk ? left : kChunk;
    deflater.Feed(p, n);
    p += n;
    left -= n;
  }
  deflater.Finish();
  WriteMemberTrailer(output, deflater.crc(), deflater.size());
}

std::string CompressToMember(std::string_view data) {
  MemoryStream output;
  WriteMember(data, output);
  return output.TakeData();
}

}  // namespace quill::gzip
