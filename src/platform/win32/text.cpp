#include "platform/win32/win.h"

namespace quill::win32 {

void WideText::Append(const wchar_t* text) {
  chars_.pop_back();
  for (; *text; ++text) chars_.push_back(*text);
  chars_.push_back(L'\0');
}

WideText Widen(const std::string& text, UINT code_page) {
  if (text.empty()) return WideText();
  int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(n) + 1, L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return WideText(std::move(wide));
}

std::string Narrow(const wchar_t* text, int length, UINT code_page) {
  if (length < 0) length = lstrlenW(text);
  if (length == 0) return std::string();
  int n = WideCharToMultiByte(code_page, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, 0, text, length, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace quill::win32

namespace quill::platform {

std::string GbkToUtf8(const std::string& gbk) {
  win32::WideText wide = win32::Widen(gbk);
  return win32::Narrow(wide.c_str(), static_cast<int>(wide.size()), CP_UTF8);
}

std::string Utf8ToGbk(const std::string& utf8) {
  win32::WideText wide = win32::Widen(utf8, CP_UTF8);
  return win32::Narrow(wide.c_str(), static_cast<int>(wide.size()));
}

}  // namespace quill::platform
