// The JPEG decoder held to the host's libjpeg: the wizard's banners and
// pictures from libjpeg's encoder decode to the same pixels, and what the
// decoder refuses it refuses with its reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/jpeg_decoder.h"
#include "format/zlib_stream.h"
#include "host_jpeg_libjpeg.h"
#include "support/banner_pixels.h"

namespace quill::jpeg {
namespace {

using testing::DecodeWithLibjpeg;
using testing::EncodeOptions;
using testing::EncodeWithLibjpeg;

// Returns what Decode returns: nullptr when the bytes were accepted, otherwise the text of the
// reason. The explicit size matters because a JPEG holds zero bytes.
const char* DecodeString(const std::string& jpeg, Picture& picture) {
  return Decode(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), picture);
}

// Decodes with both and expects the same pixels.
void ExpectSameAsLibjpeg(const std::string& jpeg) {
  // Libjpeg goes first, so a file it cannot read fails here and is not blamed on our decoder. The
  // ASSERTs leave only this helper, not the test that called it; a caller that must stop has to
  // ask HasFatalFailure.
  const testing::LibjpegPicture reference = DecodeWithLibjpeg(jpeg);
  ASSERT_TRUE(reference.ok);
  Picture picture;
  const char* error = DecodeString(jpeg, picture);
  ASSERT_EQ(error, nullptr) << error;
  // The sizes must agree before the loop, which indexes both buffers with one counter and divides
  // by the width to name a pixel.
  ASSERT_EQ(picture.width, reference.width);
  ASSERT_EQ(picture.height, reference.height);
  ASSERT_EQ(picture.rgb.size(), reference.rgb.size());
  for (size_t i = 0; i < picture.rgb.size(); ++i) {
    const size_t pixel = i / 3;
    // The braces widen the bytes to int so that a mismatch prints as numbers, not characters. At
    // width 37, index 115 is pixel 38, channel 1, reported as "pixel 1,1 channel 1".
    ASSERT_EQ(int{picture.rgb[i]}, int{reference.rgb[i]})
        << "pixel " << pixel % picture.width << "," << pixel / picture.width << " channel " << i % 3;
  }
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so the caller has to check the size.
std::string ReadSourceFile(const std::string& path) {
  std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JpegDecoder, BannersDecodeAsLibjpegDecodesThem) {
  const struct {
    const char* path;
    uint32_t crc;
  } banners[] = {{"src/ui/pictures/banner1.jpg", testing::kBanner1PixelsCrc},
                 {"src/ui/pictures/banner2.jpg", testing::kBanner2PixelsCrc},
                 {"src/ui/pictures/banner1-en.jpg", testing::kEnglishBanner1PixelsCrc},
                 {"src/ui/pictures/banner2-en.jpg", testing::kEnglishBanner2PixelsCrc}};
  for (const auto& banner : banners) {
    SCOPED_TRACE(banner.path);
    const std::string jpeg = ReadSourceFile(banner.path);
    // Catches a missing or unreadable banner, which ReadSourceFile returns as an empty string,
    // before either decoder sees it.
    ASSERT_GT(jpeg.size(), 1000u);
    ExpectSameAsLibjpeg(jpeg);
    // The figure the Windows build's test (tests/ui) holds its decoder to.
    const testing::LibjpegPicture reference = DecodeWithLibjpeg(jpeg);
    EXPECT_EQ(reference.width, testing::kBannerWidth);
    EXPECT_EQ(reference.height, testing::kBannerHeight);
    // The checksum is taken over libjpeg's pixels, which ExpectSameAsLibjpeg has just compared
    // with ours, so a match ties both decoders to the constant. It covers width * height * 3
    // bytes, rows from the top without padding.
    EXPECT_EQ(gzip::UpdateCrc(0, reference.rgb.data(), reference.rgb.size()), banner.crc);
  }
}

struct Sampling {
  const char* name;
  // One row for each component, horizontal factor first, in the layout of EncodeOptions::factors.
  // The product of a row is that component's blocks in an MCU: "4x2" has 8 + 1 + 1 = 10, the
  // limit.
  int factors[3][2];
};

// Every sampling libjpeg's encoder makes of three components within the
// 10 blocks an MCU may hold: the factor-2 cases that upsample "fancy", the
// others that repeat samples, and a luma smaller than its chroma.
constexpr Sampling kSamplings[] = {
    {"4:4:4", {{1, 1}, {1, 1}, {1, 1}}},      {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}},
    {"4:2:0", {{2, 2}, {1, 1}, {1, 1}}},      {"4:4:0", {{1, 2}, {1, 1}, {1, 1}}},
    {"4:1:1", {{4, 1}, {1, 1}, {1, 1}}},      {"3x1", {{3, 1}, {1, 1}, {1, 1}}},
    {"4x2", {{4, 2}, {1, 1}, {1, 1}}},        {"mixed", {{2, 2}, {2, 1}, {1, 2}}},
    {"full Cr", {{2, 2}, {1, 1}, {2, 2}}},    {"small luma", {{1, 1}, {2, 2}, {1, 1}}},
};

// Runs the full product of 10 samplings, 10 sizes, 4 qualities and 3 restart intervals, 1,200
// pictures in all. A new entry in one list multiplies the run time, not just adds to it.
TEST(JpegDecoder, PicturesOfLibjpegsEncoderDecodeToItsPixels) {
  // Sides around the block and MCU sizes (1, 7-9, 15-17, 31-33) and thin
  // pictures, whose chroma is 1 or 2 samples wide.
  const int sizes[][2] = {{1, 1}, {2, 3}, {3, 5}, {8, 8}, {9, 17}, {16, 16}, {17, 9}, {33, 31}, {70, 3}, {3, 70}};
  for (const Sampling& sampling : kSamplings) {
    for (const auto& size : sizes) {
      for (int quality : {10, 50, 90, 100}) {
        for (int restart : {0, 1, 5}) {
          EncodeOptions options;
          options.width = size[0];
          options.height = size[1];
          // Arrays cannot be assigned, so the 3x2 factors are copied as one run of six ints.
          std::copy(&sampling.factors[0][0], &sampling.factors[0][0] + 6, &options.factors[0][0]);
          options.quality = quality;
          options.restart_interval = restart;
          SCOPED_TRACE(std::string(sampling.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                       " q" + std::to_string(quality) + " restart " + std::to_string(restart));
          ExpectSameAsLibjpeg(EncodeWithLibjpeg(options));
          // A failed ASSERT in the helper only returns from the helper. Without this check one
          // decoder fault could be reported for hundreds of pictures.
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(JpegDecoder, OtherKindsOfLibjpegsPictureDecodeToItsPixels) {
  struct Case {
    const char* name;
    EncodeOptions options;
  };
  std::vector<Case> cases;
  // Starts from 37x21, which is a multiple of neither 8 nor 16, so the last blocks of both
  // directions are partly filled. The change runs after that and may replace the size, as the
  // banner case does.
  auto add = [&](const char* name, auto change) {
    EncodeOptions options;
    options.width = 37;
    options.height = 21;
    change(options);
    cases.push_back({name, options});
  };
  add("grey", [](EncodeOptions& o) { o.components = 1, o.factors[0][0] = o.factors[0][1] = 1; });
  // A lone component is coded block by block over its own area, whatever
  // its factors say.
  add("grey 2x2", [](EncodeOptions& o) { o.components = 1; });
  add("grey, restarts", [](EncodeOptions& o) { o.components = 1, o.restart_interval = 3; });
  // The default factors stay in force here, so green and blue are stored at half size and
  // upsampled although no colour conversion follows.
  add("RGB, Adobe marker", [](EncodeOptions& o) { o.rgb = true; });
  add("RGB by its component ids", [](EncodeOptions& o) { o.rgb = true, o.adobe_marker = false; });
  add("optimised Huffman tables", [](EncodeOptions& o) { o.optimize = true; });
  // Below quality 50 libjpeg scales its tables by 5000 / quality percent. Quality 3 gives 1666
  // percent, so a base value of 16 becomes 267, which needs 16 bits once baseline no longer caps
  // values at 255.
  add("16-bit quantisation tables", [](EncodeOptions& o) { o.quality = 3, o.baseline = false; });
  add("quality 1, 8-bit tables", [](EncodeOptions& o) { o.quality = 1; });
  add("the banners' size", [](EncodeOptions& o) { o.width = 569, o.height = 55; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsLibjpeg(EncodeWithLibjpeg(c.options));
  }
}

TEST(JpegDecoder, JunkBehindTheEndOfImageIsLeftAlone) {
  EncodeOptions options;
  // Only bytes after EOI are ignored; the damage test below expects a stray byte before EOI to be
  // refused.
  ExpectSameAsLibjpeg(EncodeWithLibjpeg(options) + "trailing bytes");
}

TEST(JpegDecoder, EveryCutIsRefused) {
  EncodeOptions options;
  options.width = 24;
  options.height = 20;
  // At 4:2:0 an MCU is 16x16 pixels, so 24x20 makes four MCUs with a restart marker between each
  // pair. The cuts therefore also fall before, inside and behind restart markers.
  options.restart_interval = 1;
  const std::string jpeg = EncodeWithLibjpeg(options);
  // Runs from the empty input up to the file less its last byte, so even a half-written EOI must
  // be refused.
  for (size_t size = 0; size < jpeg.size(); ++size) {
    Picture picture;
    const char* error = Decode(reinterpret_cast<const uint8_t*>(jpeg.data()), size, picture);
    ASSERT_NE(error, nullptr) << "accepted the first " << size << " of " << jpeg.size() << " bytes";
    EXPECT_TRUE(picture.rgb.empty());
  }
}

// A JPEG file split at its markers, to damage one part and join it again:
// the segments up to the scan's header, the entropy-coded data, and EOI.
struct Parts {
  struct Segment {
    int marker;
    std::string body;  // without the length
  };
  std::vector<Segment> segments;  // from the first behind SOI to SOS
  std::string scan_data;          // between SOS and EOI

  // Expects a well-formed file with an SOS segment, since the loop ends only there. Each length
  // counts its own two bytes but not the marker: a length of 67 means a body of 65 bytes and a
  // step of 69.
  explicit Parts(const std::string& jpeg) {
    size_t pos = 2;
    for (;;) {
      const int marker = static_cast<uint8_t>(jpeg[pos + 1]);
      // The casts to uint8_t keep bytes from 0x80 up from turning negative where char is signed.
      const size_t length = static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]);
      segments.push_back({marker, jpeg.substr(pos + 4, length - 2)});
      pos += 2 + length;
      if (marker == 0xDA) break;
    }
    scan_data = jpeg.substr(pos, jpeg.size() - 2 - pos);
  }

  // Gives the first segment with this marker, so for the tables, which come in several segments,
  // only the first is damaged. If there is none, the failure is recorded and some segment is
  // returned to keep the reference valid. The reference does not outlast a change to the vector.
  Segment& Find(int marker) {
    for (Segment& s : segments) {
      if (s.marker == marker) return s;
    }
    ADD_FAILURE() << "no marker " << marker;
    return segments.front();
  }
  // Drops every segment with the marker, for example all the Huffman tables at once.
  void Remove(int marker) {
    std::erase_if(segments, [marker](const Segment& s) { return s.marker == marker; });
  }

  // Works the length out from the body, so a damage that resizes a body still yields a consistent
  // segment. A case that needs a wrong length has to write its bytes into scan_data instead.
  static std::string Bytes(const Segment& s) {
    const size_t length = s.body.size() + 2;
    return std::string{'\xFF', static_cast<char>(s.marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           s.body;
  }
  std::string Join() const {
    std::string jpeg = "\xFF\xD8";
    for (const Segment& s : segments) jpeg += Bytes(s);
    return jpeg + scan_data + "\xFF\xD9";
  }
};

// Big-endian, as JPEG stores its 16-bit numbers: 4097 becomes 0x10, 0x01. The body must already
// reach at + 1.
void Put16(std::string& body, size_t at, int value) {
  body[at] = static_cast<char>(value >> 8);
  body[at + 1] = static_cast<char>(value & 0xFF);
}

TEST(JpegDecoder, DamageIsRefusedWithItsReason) {
  EncodeOptions options;
  options.width = 24;
  options.height = 20;
  // The picture has four MCUs, so an interval of 2 puts exactly one restart marker, RST0 (0xFF
  // 0xD0), into the data. The restart cases below search for it.
  options.restart_interval = 2;
  const std::string good = EncodeWithLibjpeg(options);  // 4:2:0, libjpeg's tables
  // Offsets in SOF0's body: 0 precision, 1 height, 3 width, 5 count, then 3
  // bytes a component (id, factors, table).
  struct Case {
    const char* reason;
    void (*damage)(Parts&);
    // A part of the message, not the whole of it.
    const char* expected;
  };
  // A factor byte holds the horizontal factor in its high four bits and the vertical one in its
  // low four: 0x52 is 5 by 2, and 0x44 makes 16 + 1 + 1 = 18 blocks. The components begin at
  // offsets 6, 9 and 12, so cutting the body to 12 bytes leaves two.
  const Case cases[] = {
      {"a progressive frame", [](Parts& p) { p.Find(0xC0).marker = 0xC2; }, "progressive"},
      {"an arithmetic-coded frame", [](Parts& p) { p.Find(0xC0).marker = 0xC9; }, "arithmetic"},
      {"12-bit samples", [](Parts& p) { p.Find(0xC0).body[0] = 12; }, "8-bit samples"},
      {"no width", [](Parts& p) { Put16(p.Find(0xC0).body, 3, 0); }, "pixels a side"},
      {"65,501 pixels wide", [](Parts& p) { Put16(p.Find(0xC0).body, 3, 65501); }, "pixels a side"},
      {"4,097 x 4,096 pixels",
       [](Parts& p) { Put16(p.Find(0xC0).body, 1, 4096), Put16(p.Find(0xC0).body, 3, 4097); },
       "more than 16,777,216 pixels"},
      {"two components", [](Parts& p) { p.Find(0xC0).body[5] = 2, p.Find(0xC0).body.resize(12); }, "components"},
      {"a factor of 0", [](Parts& p) { p.Find(0xC0).body[7] = 0x02; }, "sampling factors"},
      {"a factor of 5", [](Parts& p) { p.Find(0xC0).body[7] = 0x52; }, "sampling factors"},
      {"factors 2 and 3", [](Parts& p) { p.Find(0xC0).body[10] = 0x31; }, "sampling factors"},
      {"an MCU of 18 blocks", [](Parts& p) { p.Find(0xC0).body[7] = 0x44; }, "sampling factors"},
      {"an id twice", [](Parts& p) { p.Find(0xC0).body[9] = p.Find(0xC0).body[6]; }, "named twice"},
      {"quantisation table 4", [](Parts& p) { p.Find(0xC0).body[8] = 4; }, "quantisation table"},
      {"no quantisation tables", [](Parts& p) { p.Remove(0xDB); }, "without its quantisation table"},
      {"a 4-bit precision nibble of 2", [](Parts& p) { p.Find(0xDB).body[0] = 0x20; }, "bad JPEG quantisation"},
      {"a 16-bit value of 40,000",
       [](Parts& p) {
         std::string& body = p.Find(0xDB).body;
         std::string wide = "\x10";
         // 0x9C40 is 40,000; the other 63 values are 16. The length of 2 is needed because a plain
         // literal would end at its zero byte.
         for (int k = 0; k < 64; ++k) wide += k == 5 ? std::string("\x9C\x40") : std::string("\x00\x10", 2);
         body = wide;
       },
       "bad JPEG quantisation"},
      {"Huffman table class 2", [](Parts& p) { p.Find(0xC4).body[0] = 0x20; }, "bad JPEG Huffman table"},
      {"codes that fill their space",
       [](Parts& p) {
         // The first table (DC 0) has codes of 2 to 9 bits, 1 + 5 + 1 ...: two
         // codes of one bit fill the code space.
         std::string& body = p.Find(0xC4).body;
         // Offsets 1 to 16 count the codes of each length. 2 + 0 + 4 replaces 0 + 1 + 5, so there
         // are still 12 symbols and the segment's length still fits; only the code space is wrong.
         body[1] = 2, body[2] = 0, body[3] = 4;
       },
       "bad JPEG Huffman table"},
      {"a DC symbol of 16",
       [](Parts& p) {
         std::string& body = p.Find(0xC4).body;
         body[17] = 16;  // the first DC table's first symbol
       },
       "bad JPEG Huffman table"},
      {"no Huffman tables", [](Parts& p) { p.Remove(0xC4); }, "without its Huffman table"},
      {"a scan of two components",
       [](Parts& p) {
         std::string& body = p.Find(0xDA).body;
         // The body is a count, an id and table byte for each component, then three bytes of
         // spectral selection and approximation. This keeps the first two pairs and those last
         // three bytes.
         body = std::string{'\x02'} + body.substr(1, 4) + body.substr(7);
       },
       "every component"},
      {"a scan naming an unknown id", [](Parts& p) { p.Find(0xDA).body[1] = 9; }, "every component"},
      // libjpeg refuses the order 1, 3, 2 too.
      {"a scan in another order",
       [](Parts& p) {
         std::string& body = p.Find(0xDA).body;
         std::swap(body[3], body[5]), std::swap(body[4], body[6]);
       },
       "in the frame's order"},
      {"a spectral selection from 1", [](Parts& p) { p.Find(0xDA).body[7] = 1; }, "sequential"},
      {"a scan before its frame", [](Parts& p) { p.Remove(0xC0); }, "before its frame"},
      {"a second frame", [](Parts& p) { p.segments.insert(p.segments.begin(), p.Find(0xC0)); }, "second JPEG frame"},
      {"a segment of length 1",
       [](Parts& p) {
         const std::string sos = Parts::Bytes(p.Find(0xDA));
         p.Remove(0xDA);
         // Length 1 cannot even cover the length field. The SOS moves into scan_data so that the
         // bad segment stands right before it, which Bytes could not produce.
         p.scan_data = std::string("\xFF\xFE\x00\x01", 4) + sos + p.scan_data;
       },
       "wrong length"},
      {"a marker libjpeg would skip (DNL)", [](Parts& p) { p.segments.insert(p.segments.begin(), {0xDC, "\x00\x14"}); },
       "out of place"},
      {"a byte before a marker",
       [](Parts& p) {
         const std::string sos = Parts::Bytes(p.Find(0xDA));
         p.Remove(0xDA);
         p.scan_data = "x" + sos + p.scan_data;
       },
       "where a JPEG marker belongs"},
      {"a byte behind the scan's data", [](Parts& p) { p.scan_data += "x"; }, "where a JPEG marker belongs"},
      {"restart markers out of turn",
       [](Parts& p) {
         const size_t at = p.scan_data.find("\xFF\xD0");
         // RST1 where RST0 is due: restart markers count from 0xD0 upwards in a cycle of eight.
         p.scan_data[at + 1] = '\xD1';
       },
       "restart marker out of turn"},
      {"a restart marker missing",
       [](Parts& p) {
         const size_t at = p.scan_data.find("\xFF\xD0");
         p.scan_data.erase(at, 2);
       },
       "where a JPEG marker belongs"},
      {"codes no table has",
       [](Parts& p) {
         p.scan_data.clear();
         // Each 0xFF needs a stuffed zero behind it, or it would read as the start of a marker.
         // JPEG tables leave the code of all ones unused, so 32 one bits match nothing.
         for (int i = 0; i < 4; ++i) p.scan_data += std::string("\xFF\x00", 2);  // 32 one bits
       },
       "Huffman table does not have"},
      {"no scan", [](Parts& p) { p.Remove(0xDA), p.scan_data.clear(); }, "without an image"},
      {"a second scan", [](Parts& p) { p.scan_data += Parts::Bytes(p.Find(0xDA)) + p.scan_data; }, "second JPEG scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Each case damages a fresh copy. The check below shows that splitting and joining change
    // nothing, so a refusal comes from the damage alone.
    Parts parts(good);
    ASSERT_EQ(parts.Join(), good);
    c.damage(parts);
    Picture picture;
    const char* error = DecodeString(parts.Join(), picture);
    // Must stop the test here, since the next line builds a string from the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(picture.rgb.empty());
  }
}

// An 8x8 grey picture with tables of our own: DC has the one code 0 for
// "no change"; AC has 0 for "15 zeros, then a value of 1 bit" and 10 for
// "end of block".
std::string HandMadeGrey(const std::string& bits) {
  std::string jpeg("\xFF\xD8", 2);
  jpeg += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x02');
  jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
  // Entry i counts the codes of i + 1 bits, handed out in rising order. One code of 1 bit is 0;
  // for AC, one more of 2 bits is 10.
  std::string dc_counts(16, '\0'), ac_counts(16, '\0');
  dc_counts[0] = 1;
  ac_counts[0] = 1, ac_counts[1] = 1;
  jpeg += std::string("\xFF\xC4\x00\x14\x00", 5) + dc_counts + std::string(1, '\x00');
  // Symbol 0xF1 means a run of 15 zeros and a value of 1 bit; 0x00 ends the block. The length 0x15
  // is 21 = 2 + 1 + 16 + 2.
  jpeg += std::string("\xFF\xC4\x00\x15\x10", 5) + ac_counts + std::string("\xF1\x00", 2);
  jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  // Fills the last byte with one bits, as JPEG asks. Nine bits "001010110" gain seven and become
  // 0x2B 0x7F; the outer % 8 adds nothing to a full byte.
  std::string padded = bits + std::string((8 - bits.size() % 8) % 8, '1');
  for (size_t i = 0; i < padded.size(); i += 8) {
    const char byte = static_cast<char>(std::stoi(padded.substr(i, 8), nullptr, 2));
    jpeg += byte;
    if (byte == '\xFF') jpeg += '\0';
  }
  return jpeg + "\xFF\xD9";
}

TEST(JpegDecoder, CoefficientsPastTheBlockAreRefused) {
  // DC unchanged, then three runs of 15 zeros and a 1 reach position 48:
  const std::string to_48 = "0" "01" "01" "01";
  // Agreement here shows that the hand-made file is sound, so the refusal below can only come from
  // the last run.
  ExpectSameAsLibjpeg(HandMadeGrey(to_48 + "10"));  // ... and the block ends
  Picture picture;
  // In each "01" the 0 is the code and the 1 the value's bit. Every pair moves on 16 positions, so
  // the fourth lands on 64 while a block ends at 63.
  const char* error = DecodeString(HandMadeGrey(to_48 + "01"), picture);  // ... or runs to 64
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("beyond the end of a block"), std::string::npos) << error;
}

}  // namespace
}  // namespace quill::jpeg
