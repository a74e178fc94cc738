#include "install/finish.h"

#include "script/folders.h"
#include "script/system_macros.h"

namespace quill {

std::string InstallLogPath(const std::string& destination) { return destination + "\\INSTALL.LOG"; }

void SeedInstall(InstallEngine& engine, const std::string& system_name, const std::string& destination,
                 const std::string& folder) {
  InstallScript& script = engine.script();
  script.SetPathValue("%PDEST%", destination);
  script.SetPathValue("%SHORTCUT%", folder);
  InstallLog& log = engine.log();
  log.set_system_name(system_name);
  log.RecordFile(InstallLogPath(destination));
  log.RecordFolder(destination);
  log.RecordFolder(ProgramsFolder() + "\\" + folder);
  log.RecordRegistryKey(kUninstallKeyPrefix + system_name);
  LogStep(engine.run_log(), "Destination", {destination});
  LogStep(engine.run_log(), "Program group", {folder});
}

void SaveInstallLog(InstallEngine& engine, const std::string& destination) {
  const std::string path = InstallLogPath(destination);
  engine.log().SaveFile(path, true);
  LogStep(engine.run_log(), "Saved", {path});
}

std::string InstallUnattended(InstallEngine& engine, UnattendedInstall& choice) {
  InstallScript& script = engine.script();
  const std::string system_name = script.GetPathValue("%SYSNAME%");
  const std::string destination =
      choice.destination ? *choice.destination : ExpandSystemMacros(script.ExpandPathMacros("%PDEST%"));
  SeedInstall(engine, system_name, destination, choice.folder ? *choice.folder : system_name);
  engine.InstallPackage();
  const bool leftovers = choice.upgrade && choice.upgrade->ListLeftovers(engine);
  SaveInstallLog(engine, destination);
  if (leftovers) choice.restart_needed = choice.upgrade->RemoveLeftovers(engine, destination);
  if (choice.finish_commands) engine.RunCommands(CommandPhase::kFinish);
  return destination;
}

}  // namespace quill
