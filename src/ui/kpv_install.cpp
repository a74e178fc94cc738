// The installer's program start. It opens its own executable as the package,
// loads the install script and installs with the script's defaults: the
// destination is the script's default destination and the Start-menu program
// folder is named after the system. The wizard will take over these choices.
#include "base/error.h"
#include "engine/rq_unpak.h"
#include "platform/win32/win.h"
#include "script/rq_common_funcs.h"

namespace quill {
namespace {

// The compiled-in start of the payload: the padded size of this program.
constexpr int32_t kPayloadOffset = 364544;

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

std::string OwnPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return win32::Narrow(buffer.data(), static_cast<int>(n));
    buffer.resize(buffer.size() * 2);
  }
}

bool IsSilentMessage(const std::string& message) {
  return message.size() == 3 && message == "000";
}

// "提示：" (the caption of the installer's message boxes).
constexpr wchar_t kNoticeCaption[] = L"\u63D0\u793A\uFF1A";

void ShowError(const std::string& message) {
  if (IsSilentMessage(message)) return;
  MessageBoxW(nullptr, win32::Widen(message).c_str(), kNoticeCaption, MB_OK);
}

void InstallWithDefaults(TKPInstallerUnPak& engine) {
  engine.SetPackage(OwnPath());
  engine.SetOffset(kPayloadOffset);
  engine.OpenPackage();
  engine.LoadScript();

  TKPInstallerScriptFile& script = engine.Script();
  const std::string system_name = script.GetPathValue("%SYSNAME%");
  const std::string destination = ExpandSystemMacros(script.ExpandPathMacros("%PDEST%"));
  const std::string& folder = system_name;

  script.SetPathValue("%PDEST%", destination);
  script.SetPathValue("%SHORTCUT%", folder);
  TKPInstallLog& log = engine.Log();
  log.SetSysName(system_name);
  log.AddFile(destination + "\\INSTALL.LOG");
  log.AddPath(destination);
  log.AddPath(GetProgramsDir() + "\\" + folder);
  log.AddRegKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + system_name);

  engine.Install();
  log.SaveToFile(destination + "\\INSTALL.LOG", true);
  engine.RunFinishCommands();
}

}  // namespace
}  // namespace quill

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  quill::RestrictDllSearch();
  try {
    quill::TKPInstallerUnPak engine;
    quill::InstallWithDefaults(engine);
  } catch (const quill::Error& e) {
    quill::ShowError(e.message());
  } catch (const std::exception& e) {
    quill::ShowError(e.what());
  }
  return 0;
}
