/*
 * Makes JPEG files from a generated picture and decodes files to RGB, both through libjpeg, so
 * that a test can compare its own decoder with the result. Each direction first installs an error
 * manager whose exit jumps back to a setjmp. A failed encode aborts the program, while a failed
 * decode comes back as a picture with ok false.
 */
#include "host_jpeg_libjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace quill::testing {
namespace {

// libjpeg reports errors through a callback that must not return: it jumps
// back to the caller (no C++ exception crosses libjpeg's C frames).
struct ErrorJump {
  // Must stay the first member: libjpeg hands back a pointer to it, which JumpOnError casts to the
  // whole ErrorJump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void Silent(j_common_ptr) {}

}  // namespace

std::vector<uint8_t> TestPixels(int width, int height, int components) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The seed is fixed and the unsigned product wraps, so the same size gives the same noise.
      // The top byte is used because the low bits of such a generator repeat quickly.
      noise = noise * 1103515245 + 12345;
      // Runs from 0 at the left to 255 at the right; a width of 1 divides by 1 instead of 0.
      const uint8_t ramp = static_cast<uint8_t>((x * 255) / (width > 1 ? width - 1 : 1));
      const uint8_t edge = ((x / 5 + y / 3) % 2) != 0 ? 255 : 0;
      const uint8_t grain = static_cast<uint8_t>(noise >> 24);
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * components];
      if (components == 1) {
        p[0] = static_cast<uint8_t>((ramp + edge + (grain & 31)) / 2);
      } else {
        p[0] = ramp;
        p[1] = edge;
        p[2] = static_cast<uint8_t>((y * 255) / (height > 1 ? height - 1 : 1) ^ (grain & 63));
      }
    }
  }
  return pixels;
}

std::string EncodeWithLibjpeg(const EncodeOptions& options) {
  jpeg_compress_struct info{};
  ErrorJump error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JumpOnError;
  error.mgr.output_message = Silent;  // the warning that quality 1 is coarse
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    std::abort();  // the options are the test's own: they must encode
  }
  jpeg_create_compress(&info);
  // Libjpeg allocates the buffer, and the caller has to free it. Pointer and size are final only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(options.width);
  info.image_height = static_cast<JDIMENSION>(options.height);
  info.input_components = options.components;
  info.in_color_space = options.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  if (options.rgb) {
    jpeg_set_colorspace(&info, JCS_RGB);
    // Has to follow jpeg_set_colorspace, which sets this flag itself.
    info.write_Adobe_marker = options.adobe_marker;
  }
  jpeg_set_quality(&info, options.quality, options.baseline ? TRUE : FALSE);
  // The factors come last because jpeg_set_defaults and jpeg_set_colorspace both overwrite them.
  for (int i = 0; i < options.components; ++i) {
    info.comp_info[i].h_samp_factor = options.factors[i][0];
    info.comp_info[i].v_samp_factor = options.factors[i][1];
  }
  info.restart_interval = static_cast<unsigned>(options.restart_interval);
  info.optimize_coding = options.optimize ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> pixels = TestPixels(options.width, options.height, options.components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(info.next_scanline) * options.width * options.components];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return jpeg;
}

namespace {

// The setjmp lives here, where nothing local changes after it; what the
// decode fills lives in the caller.
bool RunLibjpeg(jpeg_decompress_struct& info, ErrorJump& error, const std::string& jpeg,
                LibjpegPicture& picture) {
  if (setjmp(error.jump) != 0) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Set between reading the header, which picks a default, and the start of decoding. Grey files
  // thus also give three bytes a pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &picture.rgb[static_cast<size_t>(info.output_scanline) * picture.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

LibjpegPicture DecodeWithLibjpeg(const std::string& jpeg) {
  jpeg_decompress_struct info{};
  ErrorJump error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JumpOnError;
  error.mgr.output_message = Silent;
  LibjpegPicture picture;
  picture.ok = RunLibjpeg(info, error, jpeg, picture);
  // Runs after success and failure alike. The zeroed struct lets it work even if creation itself
  // failed.
  jpeg_destroy_decompress(&info);
  // Drops the size and rows a failed decode may have left behind.
  if (!picture.ok) return LibjpegPicture{};
  return picture;
}

}  // namespace quill::testing
