// The installer's program start. Without arguments the wizard opens its own
// executable as the package, the user leads the install, and the program
// ends when the wizard closes, always with exit code 0.
//
// For administrators, as with other installers:
//   /S            installs without the wizard and without any message box
//                 into the script's destination, with the system name as
//                 Start-menu folder; exit code 0 on success, 1 on failure.
//                 The finish-time commands (which open windows for a user
//                 sitting at the wizard) do not run.
//   /D=<folder>   the destination instead of the script's; the rest of the
//                 command line. Without /S it fills in the wizard's field.
//   /LANG=zh, /LANG=en
//                 the language of the windows and messages, over the one
//                 the script fixes and the user's (ui/controls/language.h).
#include <objbase.h>

#include "base/error.h"
#include "format/payload.h"
#include "install/command_switches.h"
#include "install/finish.h"
#include "platform/win32/win.h"
#include "ui/controls/language.h"
#include "ui/controls/program_start.h"
#include "ui/wizard/wizard_window.h"

namespace quill {
namespace {

void Run(const CommandSwitches& switches) {
  // The shell's folder browser needs COM on this thread.
  CoInitialize(nullptr);
  ApplicationTitle();  // a title of its own until the package names the system
  WizardPackage package;
  package.destination = switches.destination;
  WizardWindow wizard(package);
  wizard.Run();
}

// A destination typed relative to the current folder is made whole, so
// that INSTALL.LOG names the files wherever the uninstaller runs.
std::string FullPath(const std::string& folder) {
  if (folder.empty()) return folder;
  win32::WideText wide = win32::Widen(folder);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return folder;
  std::vector<wchar_t> full(n + 1, L'\0');
  const DWORD m = GetFullPathNameW(wide.c_str(), n + 1, full.data(), nullptr);
  return m == 0 || m > n ? folder : win32::Narrow(full.data(), static_cast<int>(m));
}

int RunUnattended(const CommandSwitches& switches) {
  try {
    InstallEngine engine;
    engine.set_package_path(ui::OwnExecutable());
    engine.set_payload_offset(payload::kStubSize);
    engine.OpenPackage();
    engine.LoadScript();
    ui::TakeFixedLanguage(engine.script().language());
    UnattendedInstall choice;
    if (switches.destination) choice.destination = FullPath(*switches.destination);
    choice.finish_commands = false;
    InstallUnattended(engine, choice);
    engine.ClosePackage();
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace
}  // namespace quill

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  quill::ui::RestrictDllSearch();
  const std::string line = quill::ui::CommandLineText();
  const quill::CommandSwitches switches = quill::ParseCommandSwitches(line);
  quill::ui::ChooseLanguage(switches.words);
  if (switches.silent) return quill::RunUnattended(switches);
  try {
    quill::Run(switches);
  } catch (const quill::Error& e) {
    quill::ShowStandardError(e.message());
  } catch (const std::exception& e) {
    quill::ShowStandardError(e.what());
  }
  return 0;
}
