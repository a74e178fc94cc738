#include "format/fixed_code_deflate.h"

#include <cstdint>
#include <vector>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/zlib_stream.h"

namespace quill::gzip {
namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr int kHashBits = 13;
// Candidates tried per position: enough for lists whose lines share long
// beginnings, and a bound on the time for text that repeats a lot.
constexpr int kMaxChain = 64;
constexpr size_t kNone = ~size_t{0};

// Bits go out least significant first; Huffman codes, most significant bit
// first, are reversed on their way in.
class BitWriter {
 public:
  void Put(uint32_t bits, int count) {
    buffer_ |= bits << count_;
    count_ += count;
    for (; count_ >= 8; count_ -= 8, buffer_ >>= 8) out_ += static_cast<char>(buffer_ & 0xFF);
  }
  void PutCode(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i, code >>= 1) reversed = reversed << 1 | (code & 1);
    Put(reversed, length);
  }
  std::string Finish() {
    if (count_ > 0) out_ += static_cast<char>(buffer_ & 0xFF);
    return std::move(out_);
  }

 private:
  std::string out_;
  uint32_t buffer_ = 0;
  int count_ = 0;
};

// The fixed literal/length code of symbol 0-287.
void PutSymbol(BitWriter& out, int symbol) {
  if (symbol < 144) {
    out.PutCode(0x30 + symbol, 8);
  } else if (symbol < 256) {
    out.PutCode(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    out.PutCode(symbol - 256, 7);
  } else {
    out.PutCode(0xC0 + symbol - 280, 8);
  }
}

// Length codes 257-285 and distance codes 0-29: their first value and the
// extra bits that follow them.
int LengthExtraBits(int index) { return index < 8 || index == 28 ? 0 : index / 4 - 1; }
int LengthBase(int index) {
  if (index < 8) return index + 3;
  if (index == 28) return 258;
  return ((4 + (index & 3)) << LengthExtraBits(index)) + 3;
}
int DistanceExtraBits(int code) { return code < 4 ? 0 : code / 2 - 1; }
int DistanceBase(int code) { return code < 4 ? code + 1 : ((2 + (code & 1)) << DistanceExtraBits(code)) + 1; }

void PutMatch(BitWriter& out, int length, int distance) {
  int index = 28;
  while (LengthBase(index) > length) --index;
  PutSymbol(out, 257 + index);
  out.Put(static_cast<uint32_t>(length - LengthBase(index)), LengthExtraBits(index));
  int code = 29;
  while (DistanceBase(code) > distance) --code;
  out.PutCode(static_cast<uint32_t>(code), 5);
  out.Put(static_cast<uint32_t>(distance - DistanceBase(code)), DistanceExtraBits(code));
}

}  // namespace

std::string DeflateWithFixedCodes(std::string_view text) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  // head: the latest position of each hash; previous: the one before it of
  // the same hash, kept for the last 32 KiB of positions.
  std::vector<size_t> head(size_t{1} << kHashBits, kNone);
  std::vector<size_t> previous(kWindow, kNone);
  const auto hash = [&](size_t at) {
    return ((data[at] << 10) ^ (data[at + 1] << 5) ^ data[at + 2]) & ((1u << kHashBits) - 1);
  };
  const auto insert = [&](size_t at) {
    if (at + kMinMatch > size) return;
    const uint32_t h = hash(at);
    previous[at % kWindow] = head[h];
    head[h] = at;
  };

  BitWriter out;
  out.Put(1, 1);  // BFINAL
  out.Put(1, 2);  // BTYPE 01: fixed codes
  for (size_t at = 0; at < size;) {
    size_t best_length = 0;
    size_t best_distance = 0;
    if (at + kMinMatch <= size) {
      const size_t limit = size - at < kMaxMatch ? size - at : kMaxMatch;
      int chain = kMaxChain;
      for (size_t candidate = head[hash(at)]; candidate != kNone && at - candidate <= kWindow && chain-- > 0;
           candidate = previous[candidate % kWindow]) {
        size_t length = 0;
        while (length < limit && data[candidate + length] == data[at + length]) ++length;
        if (length > best_length) {
          best_length = length;
          best_distance = at - candidate;
          if (length == limit) break;
        }
      }
    }
    if (best_length >= kMinMatch) {
      PutMatch(out, static_cast<int>(best_length), static_cast<int>(best_distance));
      for (size_t end = at + best_length; at < end; ++at) insert(at);
    } else {
      PutSymbol(out, data[at]);
      insert(at++);
    }
  }
  PutSymbol(out, 256);  // end of block
  return out.Finish();
}

std::string CompressToMemberWithFixedCodes(std::string_view data) {
  MemoryStream member;
  WriteMemberHeader(member);
  const std::string deflated = DeflateWithFixedCodes(data);
  member.WriteBuffer(deflated.data(), deflated.size());
  WriteMemberTrailer(member, UpdateCrc(0, data.data(), data.size()), data.size());
  return member.TakeData();
}

}  // namespace quill::gzip
