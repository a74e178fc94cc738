#include "ui/controls/picture.h"

#include "format/jpeg_decoder.h"

#include <algorithm>
#include <vector>

namespace quill::ui {
namespace {

// 24-bit pixels in top-down rows, each padded to four bytes.
BITMAPINFO TopDownRgb(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// A DIB section of that form; its pixels in `bits`.
HBITMAP NewPicture(int width, int height, void** bits) {
  BITMAPINFO bi = TopDownRgb(width, height);
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

int Stride(int width) { return (width * 3 + 3) & ~3; }

}  // namespace

HBITMAP DecodeJpeg(const unsigned char* data, size_t size) {
  jpeg::Picture picture;
  if (jpeg::Decode(data, size, picture) != nullptr) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = NewPicture(picture.width, picture.height, &bits);  // top-down rows, as the decoder delivers them
  if (bitmap == nullptr) return nullptr;
  const size_t width = static_cast<size_t>(picture.width);
  const size_t stride = static_cast<size_t>(Stride(picture.width));
  for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
    const unsigned char* from = &picture.rgb[y * width * 3];
    unsigned char* to = static_cast<unsigned char*>(bits) + stride * y;
    for (size_t x = 0; x < width; ++x) {  // RGB -> the DIB's BGR
      to[x * 3] = from[x * 3 + 2];
      to[x * 3 + 1] = from[x * 3 + 1];
      to[x * 3 + 2] = from[x * 3];
    }
  }
  return bitmap;
}

HBITMAP LoadJpegResource(HINSTANCE instance, int id) {
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return nullptr;
  return DecodeJpeg(static_cast<const unsigned char*>(bytes), SizeofResource(instance, found));
}

void ScalePixels(const uint8_t* from, int from_w, int from_h, int from_stride, uint8_t* to, int to_w, int to_h,
                 int to_stride, bool smooth) {
  // Source positions in 16.16 fixed point, stepped: smooth puts pixel
  // centres on pixel centres; 32-bit arithmetic throughout (the stub carries
  // no 64-bit division). Weights have 8 bits.
  const int32_t step_x = (from_w << 16) / to_w, step_y = (from_h << 16) / to_h;
  const int32_t start_x = smooth ? step_x / 2 - 32768 : 0, start_y = smooth ? step_y / 2 - 32768 : 0;
  for (int y = 0; y < to_h; ++y) {
    const int32_t sy = std::max<int32_t>(start_y + y * step_y, 0);
    const int y0 = sy >> 16, y1 = y0 + 1 < from_h ? y0 + 1 : y0;
    const uint32_t fy = smooth ? static_cast<uint32_t>(sy & 0xFFFF) >> 8 : 0;
    const uint8_t* r0 = from + static_cast<ptrdiff_t>(y0) * from_stride;
    const uint8_t* r1 = from + static_cast<ptrdiff_t>(y1) * from_stride;
    uint8_t* out = to + static_cast<ptrdiff_t>(y) * to_stride;
    for (int x = 0; x < to_w; ++x) {
      const int32_t sx = std::max<int32_t>(start_x + x * step_x, 0);
      const int x0 = sx >> 16, x1 = x0 + 1 < from_w ? x0 + 1 : x0;
      const uint32_t fx = smooth ? static_cast<uint32_t>(sx & 0xFFFF) >> 8 : 0;
      for (int c = 0; c < 3; ++c) {
        const uint32_t top = r0[x0 * 3 + c] * (256 - fx) + r0[x1 * 3 + c] * fx;
        const uint32_t bottom = r1[x0 * 3 + c] * (256 - fx) + r1[x1 * 3 + c] * fx;
        out[x * 3 + c] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy + 32768) >> 16);
      }
    }
  }
}

ScaledPicture::~ScaledPicture() {
  if (scaled_ != nullptr) DeleteObject(scaled_);
  if (source != nullptr) DeleteObject(source);
}

void ScaledPicture::Scale(UINT dpi, bool smooth) {
  if (scaled_ != nullptr) DeleteObject(scaled_);
  scaled_ = nullptr;
  BITMAP bm{};
  if (dpi == 96 || source == nullptr || GetObjectW(source, sizeof(bm), &bm) == 0) return;
  const int width = bm.bmWidth, height = bm.bmHeight;
  const int to_w = MulDiv(width, static_cast<int>(dpi), 96), to_h = MulDiv(height, static_cast<int>(dpi), 96);
  if (to_w <= 0 || to_h <= 0) return;
  // The source's pixels as 24-bit top-down rows, whatever its own form.
  std::vector<uint8_t> pixels(static_cast<size_t>(Stride(width)) * static_cast<size_t>(height));
  BITMAPINFO bi = TopDownRgb(width, height);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, source, 0, static_cast<UINT>(height), pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) return;
  void* bits = nullptr;
  scaled_ = NewPicture(to_w, to_h, &bits);
  if (scaled_ == nullptr) return;
  ScalePixels(pixels.data(), width, height, Stride(width), static_cast<uint8_t*>(bits), to_w, to_h, Stride(to_w),
              smooth);
}

void DrawTransparent(HDC dc, int x, int y, HBITMAP bitmap) {
  BITMAP bm{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof(bm), &bm) == 0) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  const COLORREF key = GetPixel(mem, 0, bm.bmHeight - 1);
  // gdi32's own entry, not msimg32's TransparentBlt: msimg32.dll is no DLL
  // that Windows always takes from System32, so importing it would let a DLL
  // planted beside the installer load before WinMain restricts the search.
  GdiTransparentBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, key);
  SelectObject(mem, old);
  DeleteDC(mem);
}

}  // namespace quill::ui
