// Drives an installer through its wizard with window messages, as a user
// would: agree, next, finish; every message box is read and answered with
// OK. Prints what each box said (UTF-8) and the installer's exit code.
//
//   drive_installer.exe <installer.exe>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/win.h"
#include "ui/controls/form_table.h"
#include "ui/wizard/kpv_frm_inst_wizard.h"

namespace {

using Wizard = quill::TFormKPVInstaller;

struct Search {
  DWORD process;
  int id;
  HWND found;
};

HWND FindChild(HWND parent, int id) {
  Search s{0, id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (GetDlgCtrlID(w) != s->id) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND FindWizard(DWORD process) {
  Search s{process, 0, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t cls[64];
        if (owner == s->process && GetClassNameW(w, cls, 64) && lstrcmpW(cls, L"QuillInstallerWizard") == 0) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Answers every message box of the process; returns how many it answered.
int AnswerBoxes(DWORD process) {
  struct Boxes {
    DWORD process;
    int count;
  } boxes{process, 0};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* b = reinterpret_cast<Boxes*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t cls[16];
        if (owner != b->process || !GetClassNameW(w, cls, 16) || lstrcmpW(cls, L"#32770") != 0) return TRUE;
        wchar_t caption[256] = {0}, text[1024] = {0};
        GetWindowTextW(w, caption, 256);
        HWND label = GetDlgItem(w, 0xFFFF);
        if (label) GetWindowTextW(label, text, 1024);
        std::printf("box: [%s] %s\n", quill::win32::Narrow(caption, -1, CP_UTF8).c_str(),
                    quill::win32::Narrow(text, -1, CP_UTF8).c_str());
        std::fflush(stdout);
        PostMessageW(w, WM_COMMAND, IDOK, 0);
        ++b->count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&boxes));
  return boxes.count;
}

void Click(HWND wizard, int control) {
  HWND button = FindChild(wizard, quill::ui::kFirstControlId + control);
  if (button) PostMessageW(button, BM_CLICK, 0, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::vector<wchar_t> command(argv[1], argv[1] + lstrlenW(argv[1]) + 1);
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("cannot start the installer\n");
    return 1;
  }
  HWND wizard = nullptr;
  int step = 0;
  for (int tick = 0; tick < 1200; ++tick) {  // two minutes
    if (WaitForSingleObject(pi.hProcess, 100) == WAIT_OBJECT_0) break;
    AnswerBoxes(pi.dwProcessId);
    if (!wizard) wizard = FindWizard(pi.dwProcessId);
    if (!wizard || step > 2 || tick % 5 != 0) continue;
    static constexpr int kSteps[] = {Wizard::rbAgree, Wizard::bbNext, Wizard::bbOK};
    Click(wizard, kSteps[step++]);
  }
  DWORD code = 259;
  GetExitCodeProcess(pi.hProcess, &code);
  std::printf("exit: %lu\n", static_cast<unsigned long>(code));
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code == 0 ? 0 : 1;
}
