// What only the uninstaller asks of Windows: removing folders and registry
// keys, and files at the next start. A file of its own, so that the
// installer stub, which never removes anything, does not carry it.
#include "platform/win32/win.h"

namespace quill::platform {
namespace {

// Deletes one key without sub-keys in the given view. RegDeleteKey deletes
// in the process's own view only; RegDeleteKeyEx, which takes the view, is
// missing from a 32-bit Windows XP, where there is only the one view.
bool DeleteKey(HKEY parent, const wchar_t* name, REGSAM view) {
  if (view != 0) {
    using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
    auto delete_ex = win32::LookUp<RegDeleteKeyExFn>(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW");
    if (delete_ex != nullptr) return delete_ex(parent, name, view, 0) == ERROR_SUCCESS;
  }
  return RegDeleteKeyW(parent, name) == ERROR_SUCCESS;
}

// Deletes the key and everything below it, deepest first: RegDeleteKey takes
// only a key without sub-keys, and RegDeleteTree is missing before Vista.
// Every key on the way is opened in `view` too.
bool DeleteKeyTree(HKEY parent, const wchar_t* name, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE | view, &key) !=
      ERROR_SUCCESS)
    return false;
  bool ok = true;
  wchar_t child[256];  // the longest key name the registry allows is 255
  // Always the first sub-key: each one is gone before the next is asked for.
  // A sub-key that cannot be deleted ends the walk, so it never spins.
  for (;;) {
    DWORD length = 256;
    LONG rc = RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || !DeleteKeyTree(key, child, view)) {
      ok = false;
      break;
    }
  }
  RegCloseKey(key);
  return ok && DeleteKey(parent, name, view);
}

}  // namespace

bool RemoveDirectory(const std::string& path) {
  win32::RedirectionOff off(path);
  return RemoveDirectoryW(win32::Widen(path).c_str()) != 0;
}

bool IsDirectoryEmpty(const std::string& path) {
  if (!DirectoryExists(path)) return false;
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != ':') pattern += '\\';
  pattern += "*";
  WIN32_FIND_DATAW found;
  HANDLE h;
  DWORD error;
  {
    win32::RedirectionOff off(path);
    h = FindFirstFileW(win32::Widen(pattern).c_str(), &found);
    error = GetLastError();  // before the revert can change it
  }
  if (h == INVALID_HANDLE_VALUE) return error == ERROR_FILE_NOT_FOUND;
  bool empty = true;
  do {
    if (lstrcmpW(found.cFileName, L".") != 0 && lstrcmpW(found.cFileName, L"..") != 0) empty = false;
  } while (empty && FindNextFileW(h, &found));
  FindClose(h);
  return empty;
}

bool DeleteAtRestart(const std::string& path) {
  // Recorded by the system and carried out early in the next start, before
  // any program can hold the file open again. Needs administrator rights.
  win32::RedirectionOff off(path);
  return MoveFileExW(win32::Widen(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool DeleteRegistryKey(RootKey root, const std::string& path) {
  if (path.empty()) return false;
  return DeleteKeyTree(win32::RootHandle(root), win32::Widen(path).c_str(), win32::ViewFlag(root));
}

}  // namespace quill::platform
