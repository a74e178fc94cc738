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
//   replace-at-restart  <root>/replace-at-restart.log (a line each: the new
//                                            file, a tab, the file it replaces
//                                            at the next start)
//   files in use        <root>/files-in-use.log, written by whoever stands
//                                            for a running program: a line
//                                            each, the Windows path of a file
//                                            a program holds open without
//                                            sharing, then optionally a tab
//                                            and the program's name (UTF-8).
//                                            The machine then neither opens,
//                                            creates over, deletes nor renames
//                                            that file.
//
// A machine is a 32-bit or a 64-bit Windows, fixed when it is made. On a
// 64-bit one the engine is the 32-bit program that the installer is, and the
// machine shows it what WOW64 shows such a program:
//   - C:\Program Files (x86) beside C:\Program Files, each with its Common
//     Files, and HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion naming
//     them per registry view (ProgramFilesDir, CommonFilesDir);
//   - the registry's 32-bit view: HKEY_LOCAL_MACHINE\SOFTWARE\<key> is stored
//     as HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\<key>, except Classes (whose
//     file types Windows shares between the views) and WOW6432Node itself; a
//     64-bit root (HKEY_LOCAL_MACHINE64 ...) names the stored key as it is;
//   - C:\Windows\System32 is C:\Windows\SysWOW64 on disk.
// The registry records the kind as Windows does (PROCESSOR_ARCHITECTURE of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment, x86 or
// AMD64); a machine whose registry says neither is a 32-bit one.
//
// Only the host implementation and the tools that set a machine up include
// this header; core code never does.
#pragma once

#include <string>

#include "platform/platform.h"

namespace quill::host {

enum class MachineKind { kWindows32, kWindows64 };

// Selects the machine root (a POSIX path) and lays out the well-known folders
// and the seeded registry when they are missing; a new machine is of the
// kind asked for, an existing one keeps its own. Safe to call again.
void SetMachineRoot(const std::string& root, MachineKind new_kind = MachineKind::kWindows32);
const std::string& MachineRoot();
MachineKind CurrentMachineKind();

// The key a registry path of `root` names in the machine's registry file, as
// a full path ("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\X" for the 32-bit
// view of HKEY_LOCAL_MACHINE\\SOFTWARE\\X on a 64-bit machine).
std::string StoredKeyPath(platform::RootKey root, const std::string& path);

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
