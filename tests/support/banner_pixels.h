// What the wizard's banners look like: the CRC-32 of the RGB pixels that
// libjpeg decodes from src/ui/pictures/banner1.jpg and banner2.jpg, and from
// their English forms banner1-en.jpg and banner2-en.jpg (569 x 55, rows from
// the top, R, G, B). tests/format holds libjpeg to these figures;
// tests/ui holds the Windows programs' decoder to them. Drawing new banners
// (scripts/make-pictures) changes them.
#pragma once

#include <cstdint>

namespace quill::testing {

inline constexpr int kBannerWidth = 569;
inline constexpr int kBannerHeight = 55;
inline constexpr uint32_t kBanner1PixelsCrc = 0x63b730b8;
inline constexpr uint32_t kBanner2PixelsCrc = 0x354ba885;
inline constexpr uint32_t kEnglishBanner1PixelsCrc = 0x89c59bdc;
inline constexpr uint32_t kEnglishBanner2PixelsCrc = 0x1c6a5f71;

}  // namespace quill::testing
