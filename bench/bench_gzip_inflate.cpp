// ReadMember with each inflater (zlib, and ISA-L where built in) against the
// plainest streaming inflate zlib allows (raw inflate, crc32 on every piece,
// output thrown away), on the same ~16 MB members. The gap between the zlib
// reader and the plain loop is what the member framing and the Stream layer
// cost; the gap between the inflaters is what ISA-L gives the host. Then the
// same data as a member in pieces, read with libdeflate on 1 to 8 threads
// (wall time: the threads share the work).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/gzip_pieces.h"

namespace {

constexpr size_t kSize = 16 * 1024 * 1024;

class Discard : public quill::Stream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void*, size_t count) override {
    written_ += count;
    return count;
  }
  int64_t Seek(int64_t, quill::SeekOrigin) override { return written_; }

 private:
  int64_t written_ = 0;
};

std::string CompressibleData() {
  static const char* const kWords[] = {"install ", "folder ", "%PDEST%\\", "shortcut ",
                                       "registry ", "group=1,", "\r\n", "data "};
  std::mt19937 gen(1);
  std::string s;
  s.reserve(kSize + 16);
  while (s.size() < kSize) s += kWords[gen() % 8];
  s.resize(kSize);
  return s;
}

std::string RandomData() {
  std::mt19937 gen(2);
  std::string s(kSize, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

const std::string& Member(bool compressible) {
  static const std::string text = quill::gzip::CompressToMember(CompressibleData());
  static const std::string noise = quill::gzip::CompressToMember(RandomData());
  return compressible ? text : noise;
}

const std::string& MemberInPieces(bool compressible) {
  static const std::string text = quill::gzip::CompressInPieces(CompressibleData());
  static const std::string noise = quill::gzip::CompressInPieces(RandomData());
  return compressible ? text : noise;
}

void ReadMemberWith(benchmark::State& state, quill::gzip::Inflater inflater) {
  if (!quill::gzip::HasInflater(inflater)) {
    state.SkipWithError("this build has no ISA-L");
    return;
  }
  const std::string& member = Member(state.range(0) != 0);
  quill::MemoryStream input(member);
  for (auto _ : state) {
    input.SetPosition(0);
    Discard output;
    quill::gzip::ReadMember(input, output, inflater);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

void BM_ReadMemberZlib(benchmark::State& state) { ReadMemberWith(state, quill::gzip::Inflater::kZlib); }

void BM_ReadPiecesLibdeflate(benchmark::State& state) {
  const std::string& member = MemberInPieces(state.range(0) != 0);
  quill::MemoryStream input(member);
  quill::gzip::MemberReader reader(quill::gzip::Inflater::kLibdeflate, static_cast<unsigned>(state.range(1)));
  for (auto _ : state) {
    input.SetPosition(0);
    Discard output;
    reader.Read(input, output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
void BM_ReadMemberIsal(benchmark::State& state) { ReadMemberWith(state, quill::gzip::Inflater::kIsal); }

// Raw inflate of the deflate data behind the 10-byte header, 32 KiB pieces
// in and out, as zlib's own example loop does it.
void BM_ZlibInflate(benchmark::State& state) {
  const std::string& member = Member(state.range(0) != 0);
  std::vector<unsigned char> in(32768), out(32768);
  for (auto _ : state) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    inflateInit2(&z, -MAX_WBITS);
    size_t at = 10;
    uLong crc = crc32(0, nullptr, 0);
    int rc = Z_OK;
    while (rc != Z_STREAM_END && at < member.size()) {
      size_t n = std::min(in.size(), member.size() - at);
      std::memcpy(in.data(), member.data() + at, n);
      at += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - z.avail_out));
      } while (z.avail_out == 0 && rc != Z_STREAM_END);
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

BENCHMARK(BM_ReadMemberZlib)->ArgName("compressible")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMemberIsal)->ArgName("compressible")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPiecesLibdeflate)
    ->ArgNames({"compressible", "threads"})
    ->ArgsProduct({{1, 0}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->ArgName("compressible")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
