// Files that another program holds open: telling them, naming the programs
// through the Restart Manager, and having a file replaced at the next start.
#include "platform/win32/win.h"  // <windows.h> first: restartmanager.h builds on its types

#include <restartmanager.h>

namespace quill::platform {
namespace {

// The Restart Manager's functions (rstrtmgr.dll, Vista and later; no DLL
// that Windows always takes from System32), looked up once for the process.
struct RestartManager {
  decltype(&RmStartSession) start = nullptr;
  decltype(&RmRegisterResources) register_files = nullptr;
  decltype(&RmGetList) list = nullptr;
  decltype(&RmEndSession) end = nullptr;
};

RestartManager LoadRestartManager() {
  HMODULE dll = win32::LoadSystemLibrary(L"rstrtmgr.dll");
  RestartManager rm;
  rm.start = win32::LookUp<decltype(&RmStartSession)>(dll, "RmStartSession");
  rm.register_files = win32::LookUp<decltype(&RmRegisterResources)>(dll, "RmRegisterResources");
  rm.list = win32::LookUp<decltype(&RmGetList)>(dll, "RmGetList");
  rm.end = win32::LookUp<decltype(&RmEndSession)>(dll, "RmEndSession");
  if (!rm.start || !rm.register_files || !rm.list || !rm.end) rm.start = nullptr;
  return rm;
}

// The programs of a session that holds the one file registered in it.
std::string ListHolders(const RestartManager& rm, DWORD session) {
  constexpr UINT kMost = 8;
  static constexpr char kComma[] = "\xA1\xA2";  // "、", the enumeration comma
  RM_PROCESS_INFO found[kMost] = {};
  UINT needed = 0, count = kMost;
  DWORD reasons = 0;
  if (rm.list(session, &needed, &count, found, &reasons) != ERROR_SUCCESS) return std::string();
  std::string joined;
  for (UINT i = 0; i < count && i < needed && i < kMost; ++i) {
    found[i].strAppName[CCH_RM_MAX_APP_NAME] = L'\0';
    // A program that runs twice is named once.
    UINT same = 0;
    while (same < i && lstrcmpW(found[same].strAppName, found[i].strAppName) != 0) ++same;
    if (same < i || found[i].strAppName[0] == L'\0') continue;
    if (!joined.empty()) joined += kComma;
    joined += win32::Narrow(found[i].strAppName);
  }
  return joined;
}

}  // namespace

bool IsFileInUse(const std::string& path) {
  // The very opening the file pass makes, without truncating: refused for a
  // sharing violation while a program holds the file (a running program's
  // own image included), for other reasons when it is read-only or missing.
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::string FileHolders(const std::string& path) {
  static const RestartManager rm = LoadRestartManager();
  if (!rm.start) return std::string();
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (rm.start(&session, 0, key) != ERROR_SUCCESS) return std::string();
  const win32::WideText file = win32::Widen(path);
  LPCWSTR files[] = {file.c_str()};
  std::string names;
  if (rm.register_files(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) names = ListHolders(rm, session);
  rm.end(session);
  return names;
}

bool ReplaceAtRestart(const std::string& from, const std::string& to) {
  // The system's list (PendingFileRenameOperations) is worked through early
  // in the next start, in the order it was made.
  return MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(),
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace quill::platform
