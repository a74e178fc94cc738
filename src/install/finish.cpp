#include "install/finish.h"

#include "script/folders.h"
#include "script/system_macros.h"

namespace quill {

std::string InstallLogPath(const std::string& destination) { return destination + "\\INSTALL.LOG"; }

void SeedInstall(TKPInstallerUnPak& engine, const std::string& sys_name, const std::string& destination,
                 const std::string& folder) {
  TKPInstallerScriptFile& script = engine.Script();
  script.SetPathValue("%PDEST%", destination);
  script.SetPathValue("%SHORTCUT%", folder);
  TKPInstallLog& log = engine.Log();
  log.SetSysName(sys_name);
  log.AddFile(InstallLogPath(destination));
  log.AddPath(destination);
  log.AddPath(GetProgramsDir() + "\\" + folder);
  log.AddRegKey(kUninstallKeyPrefix + sys_name);
}

std::string InstallUnattended(TKPInstallerUnPak& engine, const UnattendedInstall& choice) {
  TKPInstallerScriptFile& script = engine.Script();
  const std::string sys_name = script.GetPathValue("%SYSNAME%");
  const std::string destination =
      choice.destination ? *choice.destination : ExpandSystemMacros(script.ExpandPathMacros("%PDEST%"));
  SeedInstall(engine, sys_name, destination, choice.folder ? *choice.folder : sys_name);
  engine.Install();
  engine.Log().SaveToFile(InstallLogPath(destination), true);
  if (choice.finish_commands) engine.RunFinishCommands();
  return destination;
}

}  // namespace quill
