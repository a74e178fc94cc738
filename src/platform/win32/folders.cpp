#include <shlobj.h>

#include "platform/win32/win.h"

namespace quill::platform {
namespace {

// A folder as the API returns it, without a trailing '\\' (the API adds one
// only for a drive root such as "C:\\").
std::string WithoutTrailingBackslash(const wchar_t* path) {
  std::string s = win32::Narrow(path);
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

}  // namespace

std::string WindowsDirectory() {
  wchar_t buf[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH + 1);
  return (n == 0 || n > MAX_PATH) ? std::string() : WithoutTrailingBackslash(buf);
}

std::string SystemDirectory() {
  wchar_t buf[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1);
  return (n == 0 || n > MAX_PATH) ? std::string() : WithoutTrailingBackslash(buf);
}

std::string TempDirectory() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string s = win32::Narrow(buf);
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

std::string SpecialFolderPath(SpecialFolder folder, bool create) {
  int csidl = CSIDL_DESKTOP;
  switch (folder) {
    case SpecialFolder::kPrograms: csidl = CSIDL_PROGRAMS; break;
    case SpecialFolder::kCommonPrograms: csidl = CSIDL_COMMON_PROGRAMS; break;
    case SpecialFolder::kDesktop: csidl = CSIDL_DESKTOP; break;
  }
  wchar_t buf[MAX_PATH + 1] = {0};
  if (!SHGetSpecialFolderPathW(nullptr, buf, csidl, create ? TRUE : FALSE)) return std::string();
  return WithoutTrailingBackslash(buf);
}

std::string TempFileName(const std::string& folder, const std::string& prefix, unsigned unique) {
  wchar_t buf[MAX_PATH + 1] = {0};
  if (GetTempFileNameW(win32::Widen(folder).c_str(), win32::Widen(prefix).c_str(), unique, buf) == 0)
    return std::string();
  return win32::Narrow(buf);
}

}  // namespace quill::platform
