#include "ui/uninstaller/self_removal.h"

#include <cstdlib>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/platform.h"
#include "platform/win32/win.h"
#include "ui/controls/program_start.h"
#include "uninstall/removal.h"

namespace quill::ui {

namespace {

// The original's ending is waited for this long at most: it ends right after
// starting the copy, unless its closing message is still open.
constexpr DWORD kWaitForOriginal = 30 * 60 * 1000;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool StartFinishingCopy(const std::vector<std::string>& left_to_copy) {
  const std::string temp = platform::TempDirectory();
  const std::string reserved = platform::TempFileName(temp, "~qu", 0);
  if (reserved.empty()) return false;
  // The copy runs as a program: it gets the .exe that the reserved name
  // lacks.
  const std::string copy = gbk::ChangeFileExt(reserved, ".exe");
  const bool copied =
      CopyFileW(win32::Widen(OwnExecutable()).c_str(), win32::Widen(copy).c_str(), FALSE) != 0;
  platform::DeleteFile(reserved);
  if (!copied) return false;

  // A handle the copy inherits and waits on: unlike a process id, it cannot
  // come to stand for another process once this one has ended.
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0)) {
    platform::DeleteFile(copy);
    return false;
  }
  std::string command = Quoted(copy) + " " + kFinishSwitch + " " +
                        IntToStr(static_cast<long long>(reinterpret_cast<uintptr_t>(self)));
  for (const std::string& path : left_to_copy) command += " " + Quoted(path);

  win32::WideText line = win32::Widen(command);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  // The copy works from the temporary folder, so that no folder of the
  // install is its current one and each can be removed.
  const bool started = CreateProcessW(win32::Widen(copy).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      win32::Widen(temp).c_str(), &startup, &process) != 0;
  CloseHandle(self);
  if (!started) {
    platform::DeleteFile(copy);
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

int RunFinishingCopy(const std::vector<std::string_view>& words) {
  if (words.size() >= 2) {
    const std::string number(words[1]);
    const auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(number.c_str(), nullptr, 10)));
    if (handle != nullptr) {
      WaitForSingleObject(handle, kWaitForOriginal);
      CloseHandle(handle);
    }
  }
  if (words.size() >= 3) FinishRemoval(std::vector<std::string>(words.begin() + 2, words.end()));
  platform::DeleteAtRestart(OwnExecutable());
  return 0;
}

}  // namespace quill::ui
