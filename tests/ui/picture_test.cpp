// The wizard's banners, decoded by the Windows program's own build of the
// JPEG decoder, have libjpeg's pixels.
#include <gtest/gtest.h>

#include "platform/win32/win.h"

#include <cstdint>
#include <vector>

#include "format/zlib_stream.h"
#include "support/banner_pixels.h"
#include "ui/controls/picture.h"
#include "ui/wizard/ui_resources.h"

namespace quill {
namespace {

// The bitmap's pixels back in the decoder's order: RGB rows from the top.
std::vector<uint8_t> RgbRows(HBITMAP bitmap) {
  DIBSECTION dib{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
  const int width = dib.dsBm.bmWidth;
  const int height = dib.dsBm.bmHeight;
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 24);
  std::vector<uint8_t> rgb;
  const auto* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bits + static_cast<size_t>(dib.dsBm.bmWidthBytes) * y;  // top-down
    for (int x = 0; x < width; ++x) rgb.insert(rgb.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
  }
  return rgb;
}

TEST(Pictures, BannersHaveLibjpegsPixels) {
  const struct {
    int resource;
    uint32_t crc;
  } banners[] = {{QUILL_RES_BANNER1, testing::kBanner1PixelsCrc},
                 {QUILL_RES_BANNER2, testing::kBanner2PixelsCrc},
                 {QUILL_RES_BANNER1_ENGLISH, testing::kEnglishBanner1PixelsCrc},
                 {QUILL_RES_BANNER2_ENGLISH, testing::kEnglishBanner2PixelsCrc}};
  for (const auto& banner : banners) {
    SCOPED_TRACE(banner.resource);
    HBITMAP bitmap = ui::LoadJpegResource(GetModuleHandleW(nullptr), banner.resource);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, testing::kBannerWidth);
    EXPECT_EQ(bm.bmHeight, testing::kBannerHeight);
    const std::vector<uint8_t> rgb = RgbRows(bitmap);
    EXPECT_EQ(gzip::UpdateCrc(0, rgb.data(), rgb.size()), banner.crc);
    DeleteObject(bitmap);
  }
}

TEST(Pictures, BytesThatAreNoJpegGiveNoBitmap) {
  const unsigned char not_jpeg[] = "GIF89a";
  EXPECT_EQ(ui::DecodeJpeg(not_jpeg, sizeof not_jpeg), nullptr);
}

}  // namespace
}  // namespace quill
