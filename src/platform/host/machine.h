// The host machine: a small Windows-like machine inside a folder (the machine
// root), so that the engine runs and is tested natively on Linux.
//
//   drive X:            <root>/drive_x/     ('\\' becomes '/', GBK names become
//                                            UTF-8; an existing component is
//                                            matched without regard to case)
//   registry            <root>/registry.reg (REGEDIT4 text, GBK)
//   shell-execute log   <root>/shell-execute.log
//   delete-at-restart   <root>/delete-at-restart.log (files to remove when
//                                            the machine next starts)
//
// Only the host implementation and the tools that set a machine up include
// this header; core code never does.
#pragma once

#include <string>

namespace quill::host {

// Selects the machine root (a POSIX path) and lays out the well-known folders
// and the seeded registry when they are missing. Safe to call again.
void SetMachineRoot(const std::string& root);
const std::string& MachineRoot();

// The POSIX path of a Windows path (GBK) inside the machine root. Relative
// paths are taken from C:\ (the host has no current folder of its own).
std::string MapPath(const std::string& windows_path);

// The machine's registry as REGEDIT4 text (GBK): the whole registry for "",
// else the key (a full path such as "HKEY_LOCAL_MACHINE\\SOFTWARE\\X"; HKLM,
// HKCU, HKCR, HKU and HKCC also serve as root names) with all keys below it.
// "" when that key does not exist.
std::string RegistryText(const std::string& key = "");

// The user whose profile folders the machine has.
inline constexpr const char kUserName[] = "quill";

}  // namespace quill::host
