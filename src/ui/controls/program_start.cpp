#include "ui/controls/program_start.h"

#include <vector>

#include "platform/win32/win.h"

namespace quill::ui {

void RestrictDllSearch() {
  using SetDirs = BOOL(WINAPI*)(DWORD);
  auto set_dirs = win32::LookUp<SetDirs>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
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

std::unique_ptr<RunLog> CreateRunLog(const CommandSwitches& switches) {
  if (!switches.log_file) return nullptr;
  return std::make_unique<RunLog>(platform::CreateFileExclusive(FullPath(*switches.log_file)));
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  win32::WideText wide = win32::Widen(path);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::vector<wchar_t> full(n + 1, L'\0');
  const DWORD m = GetFullPathNameW(wide.c_str(), n + 1, full.data(), nullptr);
  return m == 0 || m > n ? path : win32::Narrow(full.data(), static_cast<int>(m));
}

}  // namespace quill::ui
