// The wizard's pictures, kept as resources of the program: JPEG banners
// (RCDATA) decoded by format/jpeg_decoder, and the folder icon as a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win.h"

namespace quill::ui {

// Decodes a JPEG image into a top-down 24-bit DIB section; nullptr when the
// bytes are no JPEG the decoder accepts.
HBITMAP DecodeJpeg(const unsigned char* data, size_t size);
// The same for an RCDATA resource of the program.
HBITMAP LoadJpegResource(HINSTANCE instance, int id);

// Scales 24-bit pixels (rows of `stride` bytes, top-down) from `from_w` x
// `from_h` to `to_w` x `to_h`: smooth by bilinear filtering, else each pixel
// repeated as it is (the nearest one), which keeps a drawn icon's colours
// exact.
void ScalePixels(const uint8_t* from, int from_w, int from_h, int from_stride, uint8_t* to, int to_w, int to_h,
                 int to_stride, bool smooth);

// A picture of the program and its copy at a window's DPI: at 96 DPI the
// picture itself, pixel for pixel.
class ScaledPicture {
 public:
  ScaledPicture() = default;
  ~ScaledPicture();
  ScaledPicture(const ScaledPicture&) = delete;
  ScaledPicture& operator=(const ScaledPicture&) = delete;

  HBITMAP source = nullptr;  // owned
  void Scale(UINT dpi, bool smooth);
  HBITMAP shown() const { return scaled_ != nullptr ? scaled_ : source; }

 private:
  HBITMAP scaled_ = nullptr;
};

// Draws a bitmap with its bottom-left pixel's colour left out, as a
// transparent picture is drawn.
void DrawTransparent(HDC dc, int x, int y, HBITMAP bitmap);

}  // namespace quill::ui
