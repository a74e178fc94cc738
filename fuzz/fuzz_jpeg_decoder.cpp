// The JPEG decoder against libjpeg: whatever the decoder accepts, libjpeg
// must decode too, to the same size and the same pixels. What the decoder
// refuses it leaves empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "format/jpeg_decoder.h"
#include "host_jpeg_libjpeg.h"

// libjpeg's SIMD inverse DCT saturates where its C code wraps the values of
// damaged data; the stub's libjpeg was C only, and so is the reference.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("JSIMD_FORCENONE", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quill::jpeg::Picture picture;
  if (quill::jpeg::Decode(data, size, picture) != nullptr) {
    if (picture.width != 0 || !picture.rgb.empty()) std::abort();
    return 0;
  }
  const quill::testing::LibjpegPicture reference =
      quill::testing::DecodeWithLibjpeg(std::string(reinterpret_cast<const char*>(data), size));
  if (!reference.ok || reference.width != picture.width || reference.height != picture.height ||
      reference.rgb != picture.rgb) {
    std::abort();
  }
  return 0;
}
