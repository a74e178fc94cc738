// Runs several programs one after another in one Wine session, each waited
// for, and prints what each one ended with, so that a test can install,
// uninstall and look at the registry in between without a new prefix:
//
//   run_steps.exe "<command line>" ["<command line>" ...]
//
// A step "?gone <path>" waits (up to a minute) until the file is gone: a
// program that removes itself does so from a copy, after it has ended.
// Prints "step N: exit CODE" (or "gone" / "still there", or "cannot start").
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/win.h"

namespace {

std::string Utf8(const wchar_t* text) { return quill::win32::Narrow(text, -1, CP_UTF8); }

void RunCommand(int step, const wchar_t* command_line) {
  std::vector<wchar_t> command(command_line, command_line + lstrlenW(command_line) + 1);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("step %d: cannot start %s\n", step, Utf8(command_line).c_str());
    return;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  std::printf("step %d: exit %lu\n", step, static_cast<unsigned long>(code));
}

void WaitGone(int step, const wchar_t* path) {
  for (int tick = 0; tick < 600; ++tick) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
      std::printf("step %d: gone\n", step);
      return;
    }
    Sleep(100);
  }
  std::printf("step %d: still there\n", step);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (wcsncmp(argv[i], L"?gone ", 6) == 0) {
      WaitGone(i, argv[i] + 6);
    } else {
      RunCommand(i, argv[i]);
    }
    std::fflush(stdout);
  }
  return 0;
}
