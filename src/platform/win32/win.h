// What every file of the Windows platform shares: <windows.h> tamed so that
// the platform's own names (DeleteFile, CreateDirectory, ReplaceFile,
// RemoveDirectory, ShellExecute) are not renamed by its A/W macros, and the conversions
// between GBK and the UTF-16 of the wide-character API. GBK is converted with code page 936 explicitly,
// never with the ANSI code page, so an installer behaves the same on a
// Windows whose ANSI code page is not 936.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef DeleteFile
#undef CreateDirectory
#undef ShellExecute
#undef ReplaceFile
#undef RemoveDirectory

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quill::win32 {

inline constexpr UINT kGbkCodePage = 936;

// A zero-terminated UTF-16 text (the stub avoids std::wstring).
class WideText {
 public:
  WideText() : chars_(1, L'\0') {}
  explicit WideText(std::vector<wchar_t> chars) : chars_(std::move(chars)) {
    if (chars_.empty() || chars_.back() != L'\0') chars_.push_back(L'\0');
  }
  const wchar_t* c_str() const { return chars_.data(); }
  wchar_t* data() { return chars_.data(); }
  size_t size() const { return chars_.size() - 1; }
  void Append(const wchar_t* text);

 private:
  std::vector<wchar_t> chars_;
};

WideText Widen(const std::string& text, UINT code_page = kGbkCodePage);

// A DLL of the System folder, loaded by its full path (system_library.cpp):
// the programs run from download folders, so a DLL that Windows does not
// always take from System32 is never loaded by name. nullptr when it is
// missing (a Windows too old to have it).
HMODULE LoadSystemLibrary(const wchar_t* name);
// A function of such a DLL, or of one loaded already (GetModuleHandle),
// nullptr when it has none of that name: for functions newer than the
// oldest Windows the programs run on.
template <class Function>
Function LookUp(HMODULE dll, const char* name) {
  return dll ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
}
// The predefined key of a root, of either view (registry.cpp).
HKEY RootHandle(platform::RootKey root);
std::string Narrow(const wchar_t* text, int length = -1, UINT code_page = kGbkCodePage);

// WOW64 (wow64.cpp). The access flag that selects the root's registry view:
// KEY_WOW64_64KEY for a 64-bit root in a 32-bit process on a 64-bit Windows,
// else 0.
REGSAM ViewFlag(platform::RootKey root);
// File-system redirection switched off for this thread while the object
// lives, when one of the paths lies at or below a 64-bit program folder
// (Program Files, Common Files) and this is a 32-bit process on a 64-bit
// Windows; else nothing. Only around one file call: with redirection off,
// the thread would load 64-bit DLLs where it needs 32-bit ones.
class RedirectionOff {
 public:
  explicit RedirectionOff(const std::string& path, const std::string& other = std::string());
  ~RedirectionOff();
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  void* old_value_ = nullptr;
  bool active_ = false;
};

}  // namespace quill::win32
