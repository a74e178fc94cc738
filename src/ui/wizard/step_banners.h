// The banners at the top of the wizard's two pages, in the language of the
// windows: the Chinese pair the wizard has always shown, or the English one.
// The language can change once the script is read, so the pair is looked at
// again each time the wizard lays itself out.
#pragma once

#include <optional>

#include "platform/win32/win.h"
#include "ui/controls/language.h"
#include "ui/controls/picture.h"

namespace quill::ui {

class StepBanners {
 public:
  // The pair of the current language, scaled to `dpi`. A pair is decoded
  // only when the language differs from the last call's.
  void Update(HINSTANCE instance, UINT dpi);
  // The banner to show on a page (0: page 1, 1: page 2).
  HBITMAP shown(int page) const { return pictures_[page].shown(); }

 private:
  ScaledPicture pictures_[2];
  std::optional<Language> language_;  // the pair decoded, none yet
};

}  // namespace quill::ui
