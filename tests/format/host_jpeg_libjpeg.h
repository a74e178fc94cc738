// libjpeg as the reference for the JPEG decoder (the host's library, never
// linked into a Windows program): pictures made by its encoder, and its
// pixels for a file with the defaults the decoder matches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quill::testing {

struct EncodeOptions {
  int width = 16;
  int height = 16;
  int components = 3;                          // 1 (grey) or 3
  int factors[3][2] = {{2, 2}, {1, 1}, {1, 1}};  // h, v of each component
  int quality = 75;
  bool baseline = true;  // false: quantisation values may pass 255 (16-bit tables)
  int restart_interval = 0;  // in MCUs
  bool optimize = false;     // Huffman tables made for the picture
  bool rgb = false;          // stored as RGB, with the Adobe marker
  bool adobe_marker = true;  // false with rgb: only the component ids say RGB
};

// A picture with smooth runs, hard edges and noise, so that clamping and
// the upsampling's edges are exercised; the same for the same size.
std::vector<uint8_t> TestPixels(int width, int height, int components);

std::string EncodeWithLibjpeg(const EncodeOptions& options);

struct LibjpegPicture {
  bool ok = false;  // false: libjpeg stopped with an error
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
LibjpegPicture DecodeWithLibjpeg(const std::string& jpeg);

}  // namespace quill::testing
