// Taking an install away again: the plan drawn from its log, carrying it
// out through the platform, and the report of what went and what stayed.
//
// The rules:
//   - every listed file that exists goes (links included), then the program
//     the Uninstall key's UninstallString names when it lies inside a listed
//     folder (the uninstaller itself: a group-1 file, so not in the log), then
//     INSTALL.LOG;
//   - then every folder that held a removed file and is now empty, walking
//     upwards while inside a listed folder, and the listed folders, deepest
//     first, when empty;
//   - then every listed registry key with its values and sub-keys;
//   - never a folder that is not empty, a volume root, or the Windows,
//     System, Program Files, Programs or Desktop folders themselves; never a
//     root key, a key right below a root, or a key at or above the ones that
//     hold every program's Uninstall entry or file types (...\Uninstall,
//     SOFTWARE\Classes); never a path without a drive or server; nothing
//     the log does not list other than the uninstaller;
//   - a file in use is removed at the next start of the machine, and so are
//     the folders that hold it;
//   - when a file could not be removed at all, the uninstaller, INSTALL.LOG
//     and the registry keys stay, so that the uninstall can be run again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "install/install_log.h"
#include "install/run_log.h"
#include "uninstall/installed_system.h"

namespace quill {

struct RemovalPlan {
  std::string system_name;
  std::string log_file;
  std::vector<std::string> files;    // each once, in log order, the log itself left out
  std::string uninstaller;           // "" when UninstallString names nothing inside a listed folder
  std::vector<std::string> folders;  // the listed folders, each once
  std::vector<std::string> keys;     // the listed registry keys, each once
  std::vector<std::string> system_folders;  // never removed, even when empty
  // The program carrying the plan out, when it lies inside a listed folder
  // (else ""): it goes with the uninstaller, but cannot remove itself while
  // it runs and leaves that to a copy.
  std::string running_program;
  // An upgrade's: the new install's folders. The walk upwards from emptied
  // folders goes on inside them, but they are never removed.
  std::vector<std::string> kept_folders;
};

// Draws the plan from a checked log. Reads the Uninstall key's
// UninstallString and the system's folders; changes nothing.
RemovalPlan PlanRemoval(const InstalledSystem& system, const std::string& running_program = "");

// What an upgrade takes away (uninstall/upgrade.h).
struct Leftovers {
  // The earlier install's entries that the new install did not write: its
  // system name, files, folders and keys.
  InstallLog items;
  // The new install's folders: never removed, but the walk upwards from
  // folders that empty goes on inside them.
  std::vector<std::string> kept_folders;

  bool empty() const { return items.file_count() + items.folder_count() + items.registry_key_count() == 0; }
};

// An upgrade's plan: what the leftovers list goes as an uninstall takes it
// away; the new install's folders stay, and so do its log and its
// uninstaller, which the plan does not name.
RemovalPlan PlanLeftoverRemoval(const Leftovers& leftovers);

enum class ItemKind { kFile, kFolder, kRegistryKey };

enum class Outcome {
  kRemoved,
  kAlreadyGone,  // it was not there any more
  kAtRestart,    // in use: removed when the machine next starts
  kLeftToCopy,   // the running uninstaller, and the folders holding it
  kKept,         // left in place on purpose: see KeptBecause
  kFailed,       // could not be removed
};

enum class KeptBecause {
  kNone,
  kNotEmpty,      // a folder that holds what the install did not put there
  kSystemFolder,  // a volume root or a folder of the system itself
  kSystemKey,     // a root key, a key right below one, or one holding every program's entries
  kNotAFile,      // listed as a file, but a folder is there
  kNotFullPath,   // a path without drive or server: it would name a different place now
  kUnknownRoot,   // a key under no root key of the registry
  kUnfinished,    // a file could not be removed: kept so the uninstall can run again
};

struct RemovalItem {
  ItemKind kind;
  std::string path;  // a Windows path, or a key's full name (GBK)
  Outcome outcome;
  KeptBecause because = KeptBecause::kNone;
};

struct RemovalReport {
  std::vector<RemovalItem> items;  // in the order the steps ran
  // What the running uninstaller leaves to its copy: the program, then the
  // folders that hold it, deepest first. Empty when nothing is left.
  std::vector<std::string> left_to_copy;

  // Nothing failed: every item is gone, goes at the next start, or was kept
  // on purpose.
  bool Complete() const;
  bool NeedsRestart() const;
  int Count(Outcome outcome) const;
};

RemovalReport CarryOut(const RemovalPlan& plan);

// How a report names an outcome ("removed", "at restart" ...) and why an item
// went as it did ("" when there is nothing to add), in English, for the tool
// and the run log.
const char* OutcomeText(Outcome outcome);
const char* ReasonText(const RemovalItem& item);
// Every item of the report as a step of the run log ("Removed: C:\...").
void LogReport(RunLog* log, const RemovalReport& report);

enum class LeftoversGone { kAll, kAtRestart, kNotAll };
// Plans and carries out the leftovers' removal, in this process: each item
// into `run_log`, and the report into `report` when one is given.
LeftoversGone RemoveLeftoversHere(const Leftovers& leftovers, RunLog* run_log, RemovalReport* report = nullptr);

// The copy's part, once the original uninstaller has ended: removes the
// program, then each folder (deepest first) when it is empty. Folders of
// the system are never touched.
RemovalReport FinishRemoval(const std::vector<std::string>& left_to_copy);

}  // namespace quill
