// The Windows programs' message boxes. With /SUPPRESSMSGBOXES none shows:
// each takes its default answer at once, as a user pressing Enter would.
#pragma once

#include "platform/win32/win.h"

namespace quill::ui {

void SuppressMessageBoxes();

// MessageBoxW without an owner, or the box's default answer (the button that
// MB_DEFBUTTONn names among those of its MB_ type) when boxes are suppressed.
int ShowMessageBox(const wchar_t* text, const wchar_t* caption, UINT flags);

}  // namespace quill::ui
