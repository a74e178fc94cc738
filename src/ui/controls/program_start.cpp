#include "ui/controls/program_start.h"

#include <vector>

#include "platform/win32/win.h"

namespace quill::ui {

void RestrictDllSearch() {
  using SetDirs = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_dirs = reinterpret_cast<SetDirs>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_dirs != nullptr) set_dirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::string OwnExecutable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return win32::Narrow(buffer.data(), static_cast<int>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string CommandLineText() { return win32::Narrow(GetCommandLineW()); }

}  // namespace quill::ui
