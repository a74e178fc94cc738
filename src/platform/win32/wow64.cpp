// The installer as a 32-bit program on a 64-bit Windows (WOW64): which
// registry view a root key names, and file-system redirection switched off
// around the calls on the 64-bit program folders.
//
// Every function of WOW64 is looked up at run time in kernel32, which is
// loaded in every process: a 32-bit Windows (before XP SP2 even
// IsWow64Process) lacks them, and the stub must still start there.
#include "platform/win32/win.h"

namespace quill::win32 {
namespace {

constexpr bool kProcessIs64Bit = sizeof(void*) == 8;

template <typename Function>
Function Kernel32(const char* name) {
  return LookUp<Function>(GetModuleHandleW(L"kernel32.dll"), name);
}

bool RunsUnderWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto is_wow64 = Kernel32<IsWow64ProcessFn>("IsWow64Process");
  BOOL wow64 = FALSE;
  return is_wow64 != nullptr && is_wow64(GetCurrentProcess(), &wow64) && wow64;
}

// A folder value of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion in the
// 64-bit view, as UTF-16 without a trailing '\\'; empty when missing.
std::vector<wchar_t> Folder64(const wchar_t* name) {
  std::vector<wchar_t> folder;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return folder;
  wchar_t buffer[MAX_PATH + 1] = {0};
  DWORD type = 0, bytes = MAX_PATH * sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    size_t length = lstrlenW(buffer);
    while (length > 0 && buffer[length - 1] == L'\\') --length;
    folder.assign(buffer, buffer + length);
  }
  RegCloseKey(key);
  return folder;
}

// What a 32-bit process needs to switch redirection off: the two functions
// and the folders where it does so. Read once; the folders of a running
// Windows do not move.
struct Redirection {
  using DisableFn = BOOL(WINAPI*)(PVOID*);
  using RevertFn = BOOL(WINAPI*)(PVOID);
  DisableFn disable = nullptr;
  RevertFn revert = nullptr;
  std::vector<wchar_t> folders[2];

  Redirection() {
    if (kProcessIs64Bit || !RunsUnderWow64()) return;
    disable = Kernel32<DisableFn>("Wow64DisableWow64FsRedirection");
    revert = Kernel32<RevertFn>("Wow64RevertWow64FsRedirection");
    folders[0] = Folder64(L"ProgramFilesDir");
    folders[1] = Folder64(L"CommonFilesDir");
  }

  // At or below one of the folders, compared without regard to case.
  bool Covers(const std::string& path) const {
    if (disable == nullptr || revert == nullptr || path.empty()) return false;
    const WideText wide = Widen(path);
    for (const std::vector<wchar_t>& folder : folders) {
      const size_t n = folder.size();
      if (n == 0 || wide.size() < n) continue;
      const wchar_t next = wide.c_str()[n];
      if (next != L'\0' && next != L'\\' && next != L'/') continue;
      if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, wide.c_str(), static_cast<int>(n), folder.data(),
                         static_cast<int>(n)) == CSTR_EQUAL)
        return true;
    }
    return false;
  }
};

const Redirection& TheRedirection() {
  static const Redirection redirection;
  return redirection;
}

// True when this Windows is a 64-bit one, whatever this process is.
bool IsWindows64() {
  static const bool windows64 = kProcessIs64Bit || RunsUnderWow64();
  return windows64;
}

}  // namespace

REGSAM ViewFlag(platform::RootKey root) {
  // A 64-bit process sees the 64-bit view by itself, and a 32-bit Windows
  // has only the one registry.
  return platform::InView64(root) && IsWindows64() && !kProcessIs64Bit ? KEY_WOW64_64KEY : 0;
}

RedirectionOff::RedirectionOff(const std::string& path, const std::string& other) {
  const Redirection& redirection = TheRedirection();
  if (!redirection.Covers(path) && !redirection.Covers(other)) return;
  active_ = redirection.disable(&old_value_) != 0;
}

RedirectionOff::~RedirectionOff() {
  if (active_) TheRedirection().revert(old_value_);
}

}  // namespace quill::win32
