#include "ui/controls/picture.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE; nothing of stdio is called

#include <jpeglib.h>

namespace quill::ui {
namespace {

// libjpeg and the other C libraries of the stub are built without unwind
// tables: a decode error leaves by longjmp back into DecodeJpeg, never by a
// C++ exception thrown through C frames.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings and trace messages stay silent: the banners are our own files.
void OnJpegMessage(j_common_ptr) {}
void OnJpegEmit(j_common_ptr, int) {}
void OnJpegFormat(j_common_ptr, char* buffer) { buffer[0] = '\0'; }
void OnJpegReset(j_common_ptr) {}

// Filled here rather than by jpeg_std_error, whose message formatting would
// link the printf family into the stub.
void InitErrorManager(jpeg_error_mgr& mgr) {
  mgr = jpeg_error_mgr{};
  mgr.error_exit = OnJpegError;
  mgr.emit_message = OnJpegEmit;
  mgr.output_message = OnJpegMessage;
  mgr.format_message = OnJpegFormat;
  mgr.reset_error_mgr = OnJpegReset;
}

}  // namespace

HBITMAP DecodeJpeg(const unsigned char* data, size_t size) {
  jpeg_decompress_struct info{};
  JpegError error{};
  InitErrorManager(error.mgr);
  info.err = &error.mgr;
  // Written after setjmp and read after a longjmp: volatile.
  HBITMAP volatile bitmap = nullptr;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    if (bitmap != nullptr) DeleteObject(bitmap);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);

  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down rows, as libjpeg delivers them
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  while (info.output_scanline < info.output_height) {
    unsigned char* row = static_cast<unsigned char*>(bits) + stride * info.output_scanline;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < width; ++x) {  // RGB -> the DIB's BGR
      unsigned char t = row[x * 3];
      row[x * 3] = row[x * 3 + 2];
      row[x * 3 + 2] = t;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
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
