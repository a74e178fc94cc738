#include "ui/wizard/step_banners.h"

#include "ui/wizard/ui_resources.h"

namespace quill::ui {
namespace {

constexpr int kChineseBanners[2] = {QUILL_RES_BANNER1, QUILL_RES_BANNER2};
constexpr int kEnglishBanners[2] = {QUILL_RES_BANNER1_ENGLISH, QUILL_RES_BANNER2_ENGLISH};

}  // namespace

void StepBanners::Update(HINSTANCE instance, UINT dpi) {
  const Language language = CurrentLanguage();
  if (language_ != language) {
    const int* resources = language == Language::kEnglish ? kEnglishBanners : kChineseBanners;
    for (int page = 0; page < 2; ++page) {
      if (pictures_[page].source != nullptr) DeleteObject(pictures_[page].source);
      pictures_[page].source = LoadJpegResource(instance, resources[page]);
    }
    language_ = language;
  }
  for (ScaledPicture& picture : pictures_) picture.Scale(dpi, true);
}

}  // namespace quill::ui
