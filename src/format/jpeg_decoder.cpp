#include "format/jpeg_decoder.h"

#include <algorithm>
#include <cstring>

namespace quill::jpeg {
namespace {

// Marker codes: the byte behind 0xFF.
constexpr int kSof0 = 0xC0;  // baseline
constexpr int kSof1 = 0xC1;  // extended sequential, Huffman codes
constexpr int kDht = 0xC4;
constexpr int kRst0 = 0xD0;
constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kDqt = 0xDB;
constexpr int kDri = 0xDD;
constexpr int kApp0 = 0xE0;
constexpr int kApp14 = 0xEE;
constexpr int kApp15 = 0xEF;
constexpr int kCom = 0xFE;

constexpr char kNotJpeg[] = "not a JPEG file: no start-of-image marker";
constexpr char kCut[] = "the JPEG data is cut short";
constexpr char kJunk[] = "bytes where a JPEG marker belongs";
constexpr char kUnexpectedMarker[] = "a JPEG marker out of place";
constexpr char kUnsupported[] =
    "progressive, lossless, hierarchical and arithmetic-coded JPEG are not supported";
constexpr char kBadLength[] = "a JPEG segment of the wrong length";
constexpr char kSecondFrame[] = "a second JPEG frame";
constexpr char kBadFrame[] =
    "a JPEG frame of other than 8-bit samples, 1 or 3 components, or 1 to 65,500 pixels a side";
constexpr char kTooLarge[] = "a JPEG picture of more than 16,777,216 pixels";
constexpr char kBadSampling[] = "JPEG sampling factors that are not 1-4 or do not divide the largest one";
constexpr char kTwice[] = "a JPEG component named twice";
constexpr char kBadQuantTable[] = "a bad JPEG quantisation table";
constexpr char kNoQuantTable[] = "a JPEG component without its quantisation table";
constexpr char kBadHuffmanTable[] = "a bad JPEG Huffman table";
constexpr char kNoHuffmanTable[] = "a JPEG scan without its Huffman table";
constexpr char kScanBeforeFrame[] = "a JPEG scan before its frame";
constexpr char kPartialScan[] = "a JPEG scan that does not hold every component in the frame's order";
constexpr char kNotSequential[] = "a JPEG scan of other than sequential parameters";
constexpr char kSecondScan[] = "a second JPEG scan";
constexpr char kNoImage[] = "a JPEG file without an image";
constexpr char kBadCode[] = "a JPEG code that its Huffman table does not have";
constexpr char kBeyondBlock[] = "JPEG coefficients beyond the end of a block";
constexpr char kBadRestart[] = "a JPEG restart marker out of turn";

// Where the n-th coefficient of the zig-zag sequence goes in its 8x8 block.
constexpr uint8_t kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A table's codes are canonical: the codes of one length are consecutive
// numbers, so a code of `length` bits is valid when it is at most
// max_code[length], and its symbol is symbols[offset[length] + code].
struct HuffmanTable {
  bool defined = false;
  int count = 0;
  uint8_t symbols[256];
  int32_t max_code[17];
  int32_t offset[17];
};

struct Component {
  int id = 0;
  int h = 1;  // sampling factors
  int v = 1;
  int quant_table = 0;
  const HuffmanTable* dc = nullptr;
  const HuffmanTable* ac = nullptr;
  int32_t quant[64];  // natural order, as the scan found the table
  int width = 0;      // its real samples, before upsampling
  int height = 0;
  int stride = 0;      // bytes a row of its plane: 8 a block
  int mcu_blocks_h = 1;  // blocks of one MCU across and down
  int mcu_blocks_v = 1;
  int16_t dc_prediction = 0;
  std::vector<uint8_t> plane;  // its samples, whole blocks
};

enum class Colours { kGrey, kYCbCr, kRgb };

// The accurate integer inverse DCT of 8 values, in 64-bit arithmetic as
// libjpeg has it on a 64-bit host: the results are scaled by 2^13 * sqrt(8)
// and left for the caller to round.
void InverseDct8(const int64_t* in, int64_t* out) {
  // Even part.
  const int64_t z1 = (in[2] + in[6]) * 4433;
  const int64_t even2 = z1 - in[6] * 15137;
  const int64_t even3 = z1 + in[2] * 6270;
  const int64_t even0 = (in[0] + in[4]) * 8192;
  const int64_t even1 = (in[0] - in[4]) * 8192;
  const int64_t t10 = even0 + even3, t13 = even0 - even3;
  const int64_t t11 = even1 + even2, t12 = even1 - even2;
  // Odd part.
  int64_t o0 = in[7], o1 = in[5], o2 = in[3], o3 = in[1];
  int64_t za = o0 + o3, zb = o1 + o2, zc = o0 + o2, zd = o1 + o3;
  const int64_t z5 = (zc + zd) * 9633;
  o0 *= 2446;
  o1 *= 16819;
  o2 *= 25172;
  o3 *= 12299;
  za *= -7373;
  zb *= -20995;
  zc = zc * -16069 + z5;
  zd = zd * -3196 + z5;
  o0 += za + zc;
  o1 += zb + zd;
  o2 += zb + zc;
  o3 += za + zd;
  out[0] = t10 + o3;
  out[7] = t10 - o3;
  out[1] = t11 + o2;
  out[6] = t11 - o2;
  out[2] = t12 + o1;
  out[5] = t12 - o1;
  out[3] = t13 + o0;
  out[4] = t13 - o0;
}

// libjpeg's range limit after the IDCT: the value is taken modulo 1024
// around the centre, so that wild values from damaged data wrap instead of
// reading outside a table; in range, plain clamping to 0-255.
uint8_t LimitIdctSample(int64_t value) {
  const int wrapped = static_cast<int>((value + 128) & 1023);
  return static_cast<uint8_t>(wrapped < 256 ? wrapped : wrapped < 640 ? 255 : 0);
}

void InverseDct(const int16_t* coefficients, const int32_t* quant, uint8_t* out, int stride) {
  int32_t work[64];
  int64_t in[8];
  int64_t result[8];
  for (int column = 0; column < 8; ++column) {
    for (int k = 0; k < 8; ++k) in[k] = int64_t{coefficients[k * 8 + column]} * quant[k * 8 + column];
    InverseDct8(in, result);
    // The passes meet in an int, as in libjpeg.
    for (int k = 0; k < 8; ++k) work[k * 8 + column] = static_cast<int32_t>((result[k] + 1024) >> 11);
  }
  for (int row = 0; row < 8; ++row) {
    for (int k = 0; k < 8; ++k) in[k] = work[row * 8 + k];
    InverseDct8(in, result);
    for (int k = 0; k < 8; ++k) {
      out[row * stride + k] = LimitIdctSample((result[k] + (int64_t{1} << 17)) >> 18);
    }
  }
}

uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// YCbCr to RGB with libjpeg's constants: 1.402, 0.34414, 0.71414 and 1.772
// in 16-bit fixed point, rounded as its tables round them.
void YCbCrToRgb(int y, int cb, int cr, uint8_t* rgb) {
  cb -= 128;
  cr -= 128;
  rgb[0] = Clamp(y + ((91881 * cr + 32768) >> 16));
  rgb[1] = Clamp(y + ((-22554 * cb - 46802 * cr + 32768) >> 16));
  rgb[2] = Clamp(y + ((116130 * cb + 32768) >> 16));
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const char* Run(Picture& picture) {
    if (size_ < 2 || data_[0] != 0xFF || data_[1] != kSoi) return kNotJpeg;
    pos_ = 2;
    bool scanned = false;
    for (;;) {
      int marker = 0;
      if (!NextMarker(marker)) return error_;
      if (marker == kEoi) break;
      if (!ReadSegment(marker, scanned)) return error_;
    }
    if (!scanned) return kNoImage;
    Finish(picture);
    return nullptr;
  }

 private:
  bool Fail(const char* why) {
    error_ = why;
    return false;
  }

  uint8_t Byte() { return data_[pos_++]; }
  int Word() {
    const int word = data_[pos_] << 8 | data_[pos_ + 1];
    pos_ += 2;
    return word;
  }

  // Fill bytes (0xFF) may stand before a marker; anything else is damage.
  bool NextMarker(int& marker) {
    if (pos_ >= size_) return Fail(kCut);
    if (data_[pos_] != 0xFF) return Fail(kJunk);
    while (pos_ < size_ && data_[pos_] == 0xFF) ++pos_;
    if (pos_ >= size_) return Fail(kCut);
    marker = Byte();
    return marker != 0 || Fail(kJunk);  // 0xFF 0x00 is a stuffed byte of entropy data
  }

  bool ReadSegment(int marker, bool& scanned) {
    const bool known = marker == kSof0 || marker == kSof1 || marker == kDht || marker == kDqt ||
                       marker == kDri || marker == kSos || (marker >= kApp0 && marker <= kApp15) ||
                       marker == kCom;
    if (!known) {
      const bool other_frame = marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                               marker != 0xCC;
      return Fail(other_frame ? kUnsupported : kUnexpectedMarker);
    }
    if (size_ - pos_ < 2) return Fail(kCut);
    const size_t length = static_cast<size_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    if (length < 2) return Fail(kBadLength);
    if (length > size_ - pos_) return Fail(kCut);
    const size_t end = pos_ + length;
    pos_ += 2;
    switch (marker) {
      case kSof0:
      case kSof1:
        return ReadFrame(end);
      case kDht:
        return ReadHuffmanTables(end);
      case kDqt:
        return ReadQuantTables(end);
      case kDri:
        if (end - pos_ != 2) return Fail(kBadLength);
        restart_interval_ = Word();
        return true;
      case kSos:
        if (scanned) return Fail(kSecondScan);
        scanned = true;
        return ReadScanHeader(end) && DecodeScan();
      default:
        ReadAppMarker(marker, end);
        return true;
    }
  }

  // libjpeg takes the colours from these markers when it sees them.
  void ReadAppMarker(int marker, size_t end) {
    const size_t length = end - pos_;
    if (marker == kApp0 && length >= 14 && std::memcmp(data_ + pos_, "JFIF", 5) == 0) jfif_ = true;
    if (marker == kApp14 && length >= 12 && std::memcmp(data_ + pos_, "Adobe", 5) == 0) {
      adobe_ = true;
      adobe_transform_ = data_[pos_ + 11];
    }
    pos_ = end;
  }

  bool ReadFrame(size_t end) {
    if (frame_seen_) return Fail(kSecondFrame);
    frame_seen_ = true;
    if (end - pos_ < 6) return Fail(kBadLength);
    const int precision = Byte();
    height_ = Word();
    width_ = Word();
    component_count_ = Byte();
    if (end - pos_ != static_cast<size_t>(component_count_) * 3) return Fail(kBadLength);
    if (precision != 8 || width_ == 0 || height_ == 0 || width_ > kMaxSide || height_ > kMaxSide ||
        (component_count_ != 1 && component_count_ != 3)) {
      return Fail(kBadFrame);
    }
    if (int64_t{width_} * height_ > kMaxPixels) return Fail(kTooLarge);
    for (int i = 0; i < component_count_; ++i) {
      Component& c = components_[i];
      c.id = Byte();
      const int factors = Byte();
      c.h = factors >> 4;
      c.v = factors & 15;
      c.quant_table = Byte();
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return Fail(kBadSampling);
      if (c.quant_table > 3) return Fail(kNoQuantTable);
      for (int j = 0; j < i; ++j) {
        if (components_[j].id == c.id) return Fail(kTwice);
      }
      max_h_ = std::max(max_h_, c.h);
      max_v_ = std::max(max_v_, c.v);
    }
    return LayOutPlanes();
  }

  // One component alone is coded block by block over its own area; several
  // are interleaved in MCUs that cover max_h_ x max_v_ blocks of the image.
  bool LayOutPlanes() {
    int blocks_in_mcu = 0;
    mcus_across_ = CeilDiv(width_, 8 * max_h_);
    mcus_down_ = CeilDiv(height_, 8 * max_v_);
    for (int i = 0; i < component_count_; ++i) {
      Component& c = components_[i];
      if (max_h_ % c.h != 0 || max_v_ % c.v != 0) return Fail(kBadSampling);
      c.width = CeilDiv(width_ * c.h, max_h_);
      c.height = CeilDiv(height_ * c.v, max_v_);
      if (component_count_ == 1) {
        mcus_across_ = CeilDiv(c.width, 8);
        mcus_down_ = CeilDiv(c.height, 8);
        c.mcu_blocks_h = c.mcu_blocks_v = 1;
      } else {
        c.mcu_blocks_h = c.h;
        c.mcu_blocks_v = c.v;
      }
      c.stride = mcus_across_ * c.mcu_blocks_h * 8;
      blocks_in_mcu += c.mcu_blocks_h * c.mcu_blocks_v;
    }
    return blocks_in_mcu <= 10 || Fail(kBadSampling);
  }

  bool ReadQuantTables(size_t end) {
    while (pos_ < end) {
      const int kind = Byte();
      const int wide = kind >> 4;
      const int index = kind & 15;
      if (wide > 1 || index > 3) return Fail(kBadQuantTable);
      if (end - pos_ < static_cast<size_t>(64 << wide)) return Fail(kBadLength);
      for (int k = 0; k < 64; ++k) {
        const int value = wide ? Word() : Byte();
        // libjpeg keeps values in 16-bit signed integers where it uses SIMD
        // and in ints where not: only below 2^15 do the two agree.
        if (value > 32767) return Fail(kBadQuantTable);
        quant_[index][kNaturalOrder[k]] = value;
      }
      quant_defined_[index] = true;
    }
    return true;
  }

  bool ReadHuffmanTables(size_t end) {
    while (pos_ < end) {
      if (end - pos_ < 17) return Fail(kBadLength);
      const int kind = Byte();
      const int table_class = kind >> 4;  // 0 DC, 1 AC
      const int index = kind & 15;
      if (table_class > 1 || index > 3) return Fail(kBadHuffmanTable);
      HuffmanTable& table = huffman_[table_class][index];
      uint8_t counts[17];
      int total = 0;
      for (int length = 1; length <= 16; ++length) total += counts[length] = Byte();
      if (total > 256 || static_cast<size_t>(total) > end - pos_) return Fail(kBadHuffmanTable);
      std::memcpy(table.symbols, data_ + pos_, static_cast<size_t>(total));
      pos_ += static_cast<size_t>(total);
      table.count = total;
      // Codes are handed out in order of length; a length whose codes use
      // up all of its code space is refused, as libjpeg refuses it.
      int32_t code = 0;
      int index_of_first = 0;
      for (int length = 1; length <= 16; ++length) {
        table.offset[length] = index_of_first - code;
        table.max_code[length] = counts[length] != 0 ? code + counts[length] - 1 : -1;
        code += counts[length];
        index_of_first += counts[length];
        if (code >= (int32_t{1} << length)) return Fail(kBadHuffmanTable);
        code <<= 1;
      }
      table.defined = true;
    }
    return true;
  }

  bool ReadScanHeader(size_t end) {
    if (!frame_seen_) return Fail(kScanBeforeFrame);
    if (end - pos_ < 1) return Fail(kBadLength);
    const int count = Byte();
    if (end - pos_ != static_cast<size_t>(count) * 2 + 3) return Fail(kBadLength);
    if (count != component_count_) return Fail(kPartialScan);
    for (int i = 0; i < count; ++i) {
      // libjpeg takes only some other orders, and this decoder none.
      Component& c = components_[i];
      if (Byte() != c.id) return Fail(kPartialScan);
      const int tables = Byte();
      const int dc = tables >> 4;
      const int ac = tables & 15;
      if (dc > 3 || ac > 3 || !huffman_[0][dc].defined || !huffman_[1][ac].defined) {
        return Fail(kNoHuffmanTable);
      }
      c.dc = &huffman_[0][dc];
      c.ac = &huffman_[1][ac];
      // A DC symbol is a count of bits to follow.
      for (int k = 0; k < c.dc->count; ++k) {
        if (c.dc->symbols[k] > 15) return Fail(kBadHuffmanTable);
      }
    }
    const int start = Byte();
    const int stop = Byte();
    const int approximation = Byte();
    if (start != 0 || stop != 63 || approximation != 0) return Fail(kNotSequential);
    for (int i = 0; i < component_count_; ++i) {
      Component& c = components_[i];
      if (!quant_defined_[c.quant_table]) return Fail(kNoQuantTable);
      std::memcpy(c.quant, quant_[c.quant_table], sizeof c.quant);
    }
    colours_ = ColoursOfImage();
    return true;
  }

  // How libjpeg guesses the colours of a picture.
  Colours ColoursOfImage() const {
    if (component_count_ == 1) return Colours::kGrey;
    if (jfif_) return Colours::kYCbCr;
    if (adobe_) return adobe_transform_ == 0 ? Colours::kRgb : Colours::kYCbCr;
    const int a = components_[0].id, b = components_[1].id, c = components_[2].id;
    return a == 'R' && b == 'G' && c == 'B' ? Colours::kRgb : Colours::kYCbCr;
  }

  // ---- entropy-coded data

  // Takes bytes until n bits are at hand. A marker ends the scan's data, so
  // needing bits beyond one means the data was cut short.
  bool NeedBits(int n) {
    while (bits_ < n) {
      if (pos_ >= size_) return Fail(kCut);
      const uint32_t byte = data_[pos_];
      if (byte == 0xFF) {
        if (pos_ + 1 >= size_ || data_[pos_ + 1] != 0) return Fail(kCut);
        ++pos_;  // the stuffed zero
      }
      ++pos_;
      bit_buffer_ = bit_buffer_ << 8 | byte;
      bits_ += 8;
    }
    return true;
  }

  uint32_t TakeBits(int n) {
    bits_ -= n;
    return bit_buffer_ >> bits_ & ((uint32_t{1} << n) - 1);
  }

  // The value of s bits that follow a symbol: a signed number whose top bit
  // clear means negative.
  int TakeValue(int s) {
    const uint32_t bits = TakeBits(s);
    return bits < (uint32_t{1} << (s - 1)) ? static_cast<int>(bits) - (1 << s) + 1 : static_cast<int>(bits);
  }

  // The next symbol, or -1 when the data ends or holds no code of the table.
  int DecodeSymbol(const HuffmanTable& table) {
    int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
      if (!NeedBits(1)) return -1;
      code = code << 1 | static_cast<int32_t>(TakeBits(1));
      if (code <= table.max_code[length]) return table.symbols[table.offset[length] + code];
    }
    Fail(kBadCode);
    return -1;
  }

  bool DecodeBlock(Component& c, int16_t* coefficients) {
    std::memset(coefficients, 0, 64 * sizeof *coefficients);
    int symbol = DecodeSymbol(*c.dc);
    if (symbol < 0 || !NeedBits(symbol)) return false;
    // The DC value is kept in 16 bits, as libjpeg keeps it.
    c.dc_prediction = static_cast<int16_t>(c.dc_prediction + (symbol != 0 ? TakeValue(symbol) : 0));
    coefficients[0] = c.dc_prediction;
    for (int k = 1; k < 64; ++k) {
      symbol = DecodeSymbol(*c.ac);
      if (symbol < 0) return false;
      const int zeros = symbol >> 4;
      const int size = symbol & 15;
      if (size == 0) {
        if (zeros != 15) break;  // end of block
        k += 15;                 // sixteen zeros
        continue;
      }
      k += zeros;
      if (k > 63) return Fail(kBeyondBlock);
      if (!NeedBits(size)) return false;
      coefficients[kNaturalOrder[k]] = static_cast<int16_t>(TakeValue(size));
    }
    return true;
  }

  // Whatever bits are left before a marker pad its byte.
  bool Restart(int number) {
    bits_ = 0;
    int marker = 0;
    if (!NextMarker(marker)) return false;
    if (marker != kRst0 + number) return Fail(kBadRestart);
    for (Component& c : components_) c.dc_prediction = 0;
    return true;
  }

  bool DecodeScan() {
    for (Component& c : components_) c.dc_prediction = 0;
    bits_ = 0;
    int restarts_left = restart_interval_;
    int next_restart = 0;
    int16_t coefficients[64];
    for (int mcu_y = 0; mcu_y < mcus_down_; ++mcu_y) {
      // Planes grow as rows arrive: a short file claiming a huge picture
      // fails before it costs much memory.
      for (int i = 0; i < component_count_; ++i) {
        Component& c = components_[i];
        c.plane.resize(static_cast<size_t>(mcu_y + 1) * c.mcu_blocks_v * 8 * c.stride);
      }
      for (int mcu_x = 0; mcu_x < mcus_across_; ++mcu_x) {
        if (restart_interval_ != 0) {
          if (restarts_left == 0) {
            if (!Restart(next_restart)) return false;
            next_restart = (next_restart + 1) & 7;
            restarts_left = restart_interval_;
          }
          --restarts_left;
        }
        for (int i = 0; i < component_count_; ++i) {
          Component& c = components_[i];
          for (int by = 0; by < c.mcu_blocks_v; ++by) {
            for (int bx = 0; bx < c.mcu_blocks_h; ++bx) {
              if (!DecodeBlock(c, coefficients)) return false;
              const size_t row = (static_cast<size_t>(mcu_y) * c.mcu_blocks_v + by) * 8;
              const size_t column = (static_cast<size_t>(mcu_x) * c.mcu_blocks_h + bx) * 8;
              InverseDct(coefficients, c.quant, &c.plane[row * c.stride + column], c.stride);
            }
          }
        }
      }
    }
    bits_ = 0;
    return true;
  }

  // ---- upsampling and colours

  // Row y of the picture for one component, at full size. libjpeg's "fancy"
  // upsampling for factors of 2: each output sample weighs its nearest
  // input sample 3 and the next nearest 1 (across, down, or both), the
  // edge samples standing in for their missing neighbours; where the
  // component is no more than 2 samples wide, and for other factors, samples
  // are repeated.
  void UpsampleRow(const Component& c, int y, uint8_t* out) const {
    const int across = max_h_ / c.h;
    const int down = max_v_ / c.v;
    const int in_y = y / down;
    const uint8_t* row = &c.plane[static_cast<size_t>(in_y) * c.stride];
    const bool fancy = (across == 1 && down == 2) || (across == 2 && down <= 2 && c.width > 2);
    if (!fancy) {
      for (int x = 0; x < width_; ++x) out[x] = row[x / across];
      return;
    }
    // Down: an even output row leans on the row above, an odd one on the row
    // below.
    const bool even_row = y % 2 == 0;
    const int other_y = down == 1 ? in_y : even_row ? std::max(in_y - 1, 0) : std::min(in_y + 1, c.height - 1);
    const uint8_t* other = &c.plane[static_cast<size_t>(other_y) * c.stride];
    if (across == 1) {
      for (int x = 0; x < width_; ++x) out[x] = static_cast<uint8_t>((3 * row[x] + other[x] + (even_row ? 1 : 2)) >> 2);
      return;
    }
    const auto column = [&](int x) { return down == 1 ? int{row[x]} : 3 * row[x] + other[x]; };
    const int shift = down == 1 ? 2 : 4;
    for (int x = 0; x < width_; ++x) {
      const int in_x = x >> 1;
      const bool odd = (x & 1) != 0;
      const int side = odd ? std::min(in_x + 1, c.width - 1) : std::max(in_x - 1, 0);
      const int bias = down == 1 ? (odd ? 2 : 1) : (odd ? 7 : 8);
      out[x] = static_cast<uint8_t>((3 * column(in_x) + column(side) + bias) >> shift);
    }
  }

  void Finish(Picture& picture) const {
    picture.width = width_;
    picture.height = height_;
    picture.rgb.resize(static_cast<size_t>(width_) * height_ * 3);
    std::vector<uint8_t> rows(static_cast<size_t>(width_) * component_count_);
    uint8_t* rgb = picture.rgb.data();
    for (int y = 0; y < height_; ++y) {
      for (int i = 0; i < component_count_; ++i) UpsampleRow(components_[i], y, &rows[static_cast<size_t>(i) * width_]);
      const uint8_t* first = rows.data();
      const uint8_t* second = first + width_;
      const uint8_t* third = second + width_;
      for (int x = 0; x < width_; ++x, rgb += 3) {
        if (colours_ == Colours::kGrey) {
          rgb[0] = rgb[1] = rgb[2] = first[x];
        } else if (colours_ == Colours::kRgb) {
          rgb[0] = first[x];
          rgb[1] = second[x];
          rgb[2] = third[x];
        } else {
          YCbCrToRgb(first[x], second[x], third[x], rgb);
        }
      }
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  const char* error_ = nullptr;

  bool frame_seen_ = false;
  int width_ = 0;
  int height_ = 0;
  int component_count_ = 0;
  Component components_[3];
  int max_h_ = 1;
  int max_v_ = 1;
  int mcus_across_ = 0;
  int mcus_down_ = 0;
  int restart_interval_ = 0;

  int32_t quant_[4][64] = {};
  bool quant_defined_[4] = {};
  HuffmanTable huffman_[2][4];

  bool jfif_ = false;
  bool adobe_ = false;
  int adobe_transform_ = 0;
  Colours colours_ = Colours::kYCbCr;

  uint32_t bit_buffer_ = 0;
  int bits_ = 0;
};

}  // namespace

const char* Decode(const uint8_t* data, size_t size, Picture& picture) {
  picture = Picture{};
  const char* error = Decoder(data, size).Run(picture);
  if (error != nullptr) picture = Picture{};
  return error;
}

}  // namespace quill::jpeg
