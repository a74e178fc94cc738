// The installer's program start (unit kpvInstall). No arguments are read: the
// wizard opens its own executable as the package, the user leads the install,
// and the program ends when the wizard closes, always with exit code 0.
#include <objbase.h>

#include "base/error.h"
#include "platform/win32/win.h"
#include "ui/wizard/wizard_form.h"

namespace quill {
namespace {

// Installers are started from download folders, where a planted DLL would be
// loaded before the system's own. Restrict the search to System32 before
// anything can load a library. Looked up at run time: older systems without
// the call still start.
void RestrictDllSearch() {
  using SetDirs = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_dirs = reinterpret_cast<SetDirs>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_dirs != nullptr) set_dirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void Run() {
  // The shell's folder browser needs COM on this thread.
  CoInitialize(nullptr);
  ApplicationTitle();  // "安装《LumetoMIS》系统" until the package names the system
  TFormKPVInstaller wizard;
  wizard.ShowModal();
}

}  // namespace
}  // namespace quill

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  quill::RestrictDllSearch();
  try {
    quill::Run();
  } catch (const quill::Error& e) {
    quill::ShowStandardError(e.message());
  } catch (const std::exception& e) {
    quill::ShowStandardError(e.what());
  }
  return 0;
}
