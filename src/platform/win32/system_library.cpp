#include "platform/win32/win.h"

namespace quill::win32 {

HMODULE LoadSystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  WideText path(std::vector<wchar_t>(folder, folder + length));
  path.Append(L"\\");
  path.Append(name);
  return LoadLibraryW(path.c_str());
}

}  // namespace quill::win32
