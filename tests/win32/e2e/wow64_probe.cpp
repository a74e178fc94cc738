// Checks that a 32-bit program sees the Windows it runs on as a 64-bit
// Windows shows itself to 32-bit programs (WoW64), so that a test bed that
// claims to be one (scripts/wine-session --arch wow64) is one:
//   - the process is a WoW64 process and the machine is x86-64;
//   - the registry's two views are different keys: a value written through
//     KEY_WOW64_32KEY lands under Software\WOW6432Node, one written through
//     KEY_WOW64_64KEY does not, and a key opened with no view flag is the
//     32-bit one;
//   - System32 is redirected to SysWOW64 (its DLLs are i386 ones) until
//     Wow64DisableWow64FsRedirection, and again after the revert;
//   - the program folders: %ProgramFiles% is "Program Files (x86)",
//     %ProgramW6432% "Program Files", and the values of
//     HKLM\Software\Microsoft\Windows\CurrentVersion in each view say the
//     same (ProgramFilesDir differs between the views, ProgramW6432Dir does
//     not).
//
//   wow64_probe.exe
//
// Prints one line per check ("ok ..." or "FAILED ...: got ..., want ...")
// and exits 0 when every check holds, 1 otherwise. It writes and removes
// HKLM\Software\QuillWow64Probe in both views (Wine's user is an
// administrator).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

int failures = 0;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

void Check(const char* what, const std::wstring& got, const std::wstring& want) {
  // Paths compare as Windows compares them: without regard to case.
  if (CompareStringOrdinal(got.c_str(), -1, want.c_str(), -1, TRUE) == CSTR_EQUAL) {
    std::printf("ok      %s: %s\n", what, Utf8(got).c_str());
  } else {
    std::printf("FAILED  %s: got \"%s\", want \"%s\"\n", what, Utf8(got).c_str(),
                Utf8(want).c_str());
    ++failures;
  }
  std::fflush(stdout);
}

void Check(const char* what, bool ok, const char* detail) {
  std::printf("%s  %s%s%s\n", ok ? "ok    " : "FAILED", what, *detail ? ": " : "", detail);
  if (!ok) ++failures;
  std::fflush(stdout);
}

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"(not set)";
  return buffer;
}

// A string value, read through the given view; "(none)" when absent.
std::wstring ReadString(const wchar_t* key, const wchar_t* name, REGSAM view) {
  HKEY h;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) {
    return L"(no key)";
  }
  wchar_t buffer[MAX_PATH] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  LONG rc = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return L"(none)";
  return buffer;
}

bool WriteString(const wchar_t* key, const wchar_t* name, const wchar_t* value, REGSAM view) {
  HKEY h;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &h,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

// The Machine field of a PE file's header, or "unreadable".
std::wstring PeMachine(const wchar_t* path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return L"unreadable";
  unsigned char head[4096];
  DWORD got = 0;
  BOOL ok = ReadFile(f, head, sizeof head, &got, nullptr);
  CloseHandle(f);
  if (!ok || got < 64) return L"unreadable";
  DWORD pe = *reinterpret_cast<const DWORD*>(head + 0x3c);
  if (pe > got - 6 || std::memcmp(head + pe, "PE\0\0", 4) != 0) return L"not a PE file";
  WORD machine = *reinterpret_cast<const WORD*>(head + pe + 4);
  if (machine == IMAGE_FILE_MACHINE_I386) return L"i386";
  if (machine == IMAGE_FILE_MACHINE_AMD64) return L"x86-64";
  wchar_t text[16];
  swprintf(text, 16, L"0x%04x", machine);
  return text;
}

void Process() {
  BOOL wow64 = FALSE;
  Check("IsWow64Process", IsWow64Process(GetCurrentProcess(), &wow64) && wow64, "");
  SYSTEM_INFO native = {};
  GetNativeSystemInfo(&native);
  Check("GetNativeSystemInfo: x86-64",
        native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64, "");
}

void RegistryViews() {
  const wchar_t* key = L"Software\\QuillWow64Probe";
  Check("write through KEY_WOW64_64KEY", WriteString(key, L"view", L"64", KEY_WOW64_64KEY), "");
  Check("write through KEY_WOW64_32KEY", WriteString(key, L"view", L"32", KEY_WOW64_32KEY), "");
  Check("read through KEY_WOW64_64KEY", ReadString(key, L"view", KEY_WOW64_64KEY), L"64");
  Check("read through KEY_WOW64_32KEY", ReadString(key, L"view", KEY_WOW64_32KEY), L"32");
  Check("read with no view flag (the 32-bit view)", ReadString(key, L"view", 0), L"32");
  Check("the 32-bit view is Software\\WOW6432Node in the 64-bit one",
        ReadString(L"Software\\WOW6432Node\\QuillWow64Probe", L"view", KEY_WOW64_64KEY), L"32");
  Check("remove from the 64-bit view",
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0) == ERROR_SUCCESS, "");
  Check("remove from the 32-bit view",
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0) == ERROR_SUCCESS, "");
}

void FileSystemRedirection() {
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring kernel32 = std::wstring(windows) + L"\\System32\\kernel32.dll";
  wchar_t syswow64[MAX_PATH] = {};
  Check("GetSystemWow64Directory", GetSystemWow64DirectoryW(syswow64, MAX_PATH) > 0
        ? std::wstring(syswow64) : L"(failed)", std::wstring(windows) + L"\\SysWOW64");
  Check("System32\\kernel32.dll, redirected", PeMachine(kernel32.c_str()), L"i386");
  PVOID old = nullptr;
  Check("Wow64DisableWow64FsRedirection", Wow64DisableWow64FsRedirection(&old) != FALSE, "");
  Check("System32\\kernel32.dll, redirection off", PeMachine(kernel32.c_str()), L"x86-64");
  Check("Wow64RevertWow64FsRedirection", Wow64RevertWow64FsRedirection(old) != FALSE, "");
  Check("System32\\kernel32.dll, redirected again", PeMachine(kernel32.c_str()), L"i386");
  Check("Sysnative\\kernel32.dll",
        PeMachine((std::wstring(windows) + L"\\Sysnative\\kernel32.dll").c_str()), L"x86-64");
}

void ProgramFolders() {
  wchar_t drive[4] = L"C:";
  wchar_t windows[MAX_PATH];
  if (GetWindowsDirectoryW(windows, MAX_PATH) >= 2) drive[0] = windows[0];
  std::wstring native = std::wstring(drive) + L"\\Program Files";
  std::wstring x86 = native + L" (x86)";
  Check("%ProgramFiles%", Env(L"ProgramFiles"), x86);
  Check("%ProgramFiles(x86)%", Env(L"ProgramFiles(x86)"), x86);
  Check("%ProgramW6432%", Env(L"ProgramW6432"), native);
  Check("%CommonProgramW6432%", Env(L"CommonProgramW6432"), native + L"\\Common Files");
  const wchar_t* cv = L"Software\\Microsoft\\Windows\\CurrentVersion";
  Check("ProgramFilesDir, 64-bit view", ReadString(cv, L"ProgramFilesDir", KEY_WOW64_64KEY), native);
  Check("ProgramFilesDir (x86), 64-bit view",
        ReadString(cv, L"ProgramFilesDir (x86)", KEY_WOW64_64KEY), x86);
  Check("ProgramFilesDir, 32-bit view", ReadString(cv, L"ProgramFilesDir", KEY_WOW64_32KEY), x86);
  Check("ProgramFilesDir, no view flag", ReadString(cv, L"ProgramFilesDir", 0), x86);
  Check("ProgramW6432Dir, 64-bit view", ReadString(cv, L"ProgramW6432Dir", KEY_WOW64_64KEY), native);
  Check("ProgramW6432Dir, 32-bit view", ReadString(cv, L"ProgramW6432Dir", KEY_WOW64_32KEY), native);
  Check("CommonW6432Dir, 32-bit view", ReadString(cv, L"CommonW6432Dir", KEY_WOW64_32KEY),
        native + L"\\Common Files");
  Check("Program Files (x86) exists",
        GetFileAttributesW(x86.c_str()) != INVALID_FILE_ATTRIBUTES, "");
}

}  // namespace

int main() {
  Process();
  RegistryViews();
  FileSystemRedirection();
  ProgramFolders();
  std::printf("%s\n", failures ? "wow64_probe: FAILED" : "wow64_probe: all checks hold");
  return failures ? 1 : 0;
}
