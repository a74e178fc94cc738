// The Finish steps around the install job: what the wizard does when the
// user presses Finish, also run without the wizard (the stub's /S switch, the
// quill tool's install command).
#pragma once

#include <optional>
#include <string>

#include "install/engine.h"

namespace quill {

// The key under which every install lists itself for the uninstaller; the
// system name follows.
inline constexpr char kUninstallKeyPrefix[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// destination + "\INSTALL.LOG", the destination as typed (a trailing '\'
// gives a doubled separator, as the installer has always written it).
std::string InstallLogPath(const std::string& destination);

// Before the install job: the destination and the Start-menu program folder
// into the script's %PDEST% and %SHORTCUT%, and the log seeded with the
// system name, the log file, the destination, the program folder and the
// Uninstall key.
void SeedInstall(InstallEngine& engine, const std::string& system_name, const std::string& destination,
                 const std::string& folder);

// After the install job: INSTALL.LOG, compressed, into the destination.
void SaveInstallLog(InstallEngine& engine, const std::string& destination);

// The whole Finish without the wizard, for a package that is open and whose
// script is loaded: without a destination the script's %PDEST% expanded,
// without a folder the system name. Seeds, installs, saves INSTALL.LOG and,
// when asked, runs the finish-time commands. Raises what the install raises;
// no log is written then. Returns the destination used.
struct UnattendedInstall {
  std::optional<std::string> destination;
  std::optional<std::string> folder;
  bool finish_commands = true;
};
std::string InstallUnattended(InstallEngine& engine, const UnattendedInstall& choice);

}  // namespace quill
