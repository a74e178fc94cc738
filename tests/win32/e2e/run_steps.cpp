// Runs Windows command lines exactly as written (CreateProcess), one after
// another, each waited for, and prints what each one ended with. Wine's
// loader would quote an argument that holds a blank, and `setup.exe /S
// /D=C:\My Apps` takes the rest of its line as it stands:
//
//   run_steps.exe "<command line>" ["<command line>" ...]
//
// Prints "step N: exit CODE" (or "step N: cannot start ...").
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    RunCommand(i, argv[i]);
    std::fflush(stdout);
  }
  return 0;
}
