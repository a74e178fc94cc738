// The Windows programs' message boxes, without an owner. Their buttons
// speak the current language too: English ones are asked of Windows
// (MessageBoxEx), Chinese ones are the system's own, as before. With
// /SUPPRESSMSGBOXES none shows: each takes its default answer at once, as a
// user pressing Enter would.
#pragma once

#include <string>

#include "platform/win32/win.h"

namespace quill::ui {

void SuppressMessageBoxes();

// A box of GBK texts, or its default answer (the button that MB_DEFBUTTONn
// names among those of its MB_ type) when boxes are suppressed.
int ShowMessageBox(const std::string& text, const std::string& caption, UINT flags);

}  // namespace quill::ui
