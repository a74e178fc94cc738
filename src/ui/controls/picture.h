// The wizard's pictures, kept as resources of the program: JPEG banners
// (RCDATA) decoded by format/jpeg_decoder, and the folder icon as a bitmap.
#pragma once

#include <cstddef>

#include "platform/win32/win.h"

namespace quill::ui {

// Decodes a JPEG image into a top-down 24-bit DIB section; nullptr when the
// bytes are no JPEG the decoder accepts.
HBITMAP DecodeJpeg(const unsigned char* data, size_t size);
// The same for an RCDATA resource of the program.
HBITMAP LoadJpegResource(HINSTANCE instance, int id);

// Draws a bitmap with its bottom-left pixel's colour left out, as a
// transparent picture is drawn.
void DrawTransparent(HDC dc, int x, int y, HBITMAP bitmap);

}  // namespace quill::ui
