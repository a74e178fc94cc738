// A small JPEG decoder for the wizard's banners. It gives exactly the pixels
// that libjpeg gives with its defaults (the accurate integer inverse DCT,
// "fancy" upsampling, RGB out), so the pictures look as they always have,
// without libjpeg's 43 KB in the size-bound stub.
//
// What it reads (ITU T.81): 8-bit sequential frames with Huffman codes
// (SOF0 baseline, SOF1 extended), one component (grey) or three (YCbCr, or
// RGB where the Adobe marker or the component ids say so, as libjpeg
// guesses), sampling factors 1-4 that divide the largest one, a single scan
// that holds every component in the frame's order, restart intervals, 8- and
// 16-bit quantisation tables. Anything else, and any damage (data cut short, a code no table
// has, a restart marker out of turn, bytes where a marker belongs), is
// refused with the reason: where libjpeg warns and guesses, this decoder
// stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill::jpeg {

// Larger pictures are refused. 65,500 is libjpeg's own limit on a side.
inline constexpr int kMaxSide = 65500;
inline constexpr int64_t kMaxPixels = int64_t{1} << 24;

// Rows from the top, three bytes R, G, B a pixel, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Decodes one JPEG file. Returns nullptr when done; otherwise why it was
// refused, and picture is left empty.
const char* Decode(const uint8_t* data, size_t size, Picture& picture);

}  // namespace quill::jpeg
