#include "ui/controls/message_box.h"

#include "ui/controls/language.h"

namespace quill::ui {

namespace {

bool g_suppressed = false;

int DefaultAnswer(UINT flags) {
  // The buttons of each MB_ type, left to right, as MB_DEFBUTTONn counts them.
  static constexpr int kButtons[][3] = {
      {IDOK, IDOK, IDOK},             // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},            // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
  };
  const UINT type = flags & MB_TYPEMASK;
  const UINT button = ((flags & MB_DEFMASK) >> 8) % 3;
  return type < sizeof kButtons / sizeof kButtons[0] ? kButtons[type][button] : IDOK;
}

}  // namespace

void SuppressMessageBoxes() { g_suppressed = true; }

int ShowMessageBox(const std::string& text, const std::string& caption, UINT flags) {
  if (g_suppressed) return DefaultAnswer(flags);
  const WORD language = CurrentLanguage() == Language::kEnglish ? MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US) : 0;
  return MessageBoxExW(nullptr, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), flags, language);
}

}  // namespace quill::ui
