#include "ui/controls/picture.h"

#include "format/jpeg_decoder.h"

namespace quill::ui {

HBITMAP DecodeJpeg(const unsigned char* data, size_t size) {
  jpeg::Picture picture;
  if (jpeg::Decode(data, size, picture) != nullptr) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = picture.width;
  bi.bmiHeader.biHeight = -picture.height;  // top-down rows, as the decoder delivers them
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  const size_t width = static_cast<size_t>(picture.width);
  const size_t stride = (width * 3 + 3) & ~size_t{3};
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
