#include "uninstall/removal.h"

#include <algorithm>

#include "base/error.h"
#include "base/gbk.h"
#include "install/finish.h"
#include "platform/platform.h"
#include "script/folders.h"
#include "uninstall/key_names.h"
#include "uninstall/windows_path.h"

namespace quill {

namespace {

using windows_path::IsInside;
using windows_path::ProgramOf;
using windows_path::Same;

bool Contains(const std::vector<std::string>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return Same(p, path); });
}

void AddOnce(std::vector<std::string>& list, const std::string& path) {
  if (!path.empty() && !Contains(list, path)) list.push_back(path);
}

void AddKeyOnce(std::vector<std::string>& keys, const std::string& key) {
  const bool seen = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameKey(k, key); });
  if (!key.empty() && !seen) keys.push_back(key);
}

// ---- the system's own folders ----

// A folder read from the registry; a value of the wrong type names none.
std::string FolderOrNone(std::string (*folder)()) {
  try {
    return folder();
  } catch (const Error&) {
    return std::string();
  }
}

std::vector<std::string> SystemFolders() {
  std::vector<std::string> folders;
  for (const std::string& folder :
       {WindowsFolder(), SystemFolder(), FolderOrNone(ProgramFilesFolder), FolderOrNone(ProgramFilesFolder64),
        FolderOrNone(CommonFilesFolder64),
        platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, false),
        platform::SpecialFolderPath(platform::SpecialFolder::kCommonPrograms, false),
        platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, false)}) {
    AddOnce(folders, folder);
  }
  return folders;
}

bool IsSystemFolder(const std::string& folder, const std::vector<std::string>& system_folders) {
  return windows_path::IsVolumeRoot(folder) || Contains(system_folders, folder);
}

// ---- registry keys ----

// The keys whose loss would harm every program, not just this one: the
// roots, the keys right below them, and the keys that hold the Uninstall
// entries and the file types of all programs.
bool IsSystemKey(const KeyName& key) {
  static constexpr const char* kShared[] = {
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "SOFTWARE\\Classes",
  };
  if (key.names.size() < 2) return true;
  for (const char* shared : kShared) {
    const std::vector<std::string_view> names = KeyNames(shared);
    if (key.names.size() > names.size()) continue;
    bool above = true;
    for (size_t k = 0; k < key.names.size() && above; ++k) above = gbk::SameText(key.names[k], names[k]);
    if (above) return true;
  }
  return false;
}

// The system's own Uninstall entry among the listed keys, in either view;
// else the first listed entry of any name.
std::string UninstallString(const InstalledSystem& system) {
  const std::string* chosen = nullptr;
  for (const std::string& key : system.registry_keys()) {
    const bool own = SameKey(key, kUninstallKeyPrefix + system.system_name()) ||
                     SameKey(key, kUninstallKeyPrefix64 + system.system_name());
    if (own) {
      chosen = &key;
      break;
    }
    for (std::string_view prefix : {kUninstallKeyPrefix, kUninstallKeyPrefix64}) {
      if (chosen == nullptr && key.size() > prefix.size() && gbk::SameText(key.substr(0, prefix.size()), prefix))
        chosen = &key;
    }
  }
  KeyName key;
  if (chosen == nullptr || !ParseKey(*chosen, key)) return std::string();
  auto opened = platform::OpenRegistryKey(key.root, SubKeyPath(key), platform::RegAccess::kRead, false);
  std::string value;
  if (!opened || opened->ReadString("UninstallString", value) != platform::RegRead::kOk) return std::string();
  return value;
}

// ---- carrying out ----

class Remover {
 public:
  Remover(const std::vector<std::string>& system_folders, RemovalReport& report)
      : system_folders_(system_folders), report_(report) {}

  void Add(ItemKind kind, const std::string& path, Outcome outcome, KeptBecause because = KeptBecause::kNone) {
    report_.items.push_back(RemovalItem{kind, path, outcome, because});
    if (outcome == Outcome::kFailed) failed_ = true;
  }
  bool Failed() const { return failed_; }

  // Removes a file, or has it removed at the next start when it is in use.
  // Returns whether it is gone or going, so its folder may empty.
  bool RemoveFile(const std::string& path) {
    if (!windows_path::IsFullPath(path)) {
      Add(ItemKind::kFile, path, Outcome::kKept, KeptBecause::kNotFullPath);
      return false;
    }
    if (platform::DirectoryExists(path)) {
      Add(ItemKind::kFile, path, Outcome::kKept, KeptBecause::kNotAFile);
      return false;
    }
    if (!platform::FileExists(path)) {
      Add(ItemKind::kFile, path, Outcome::kAlreadyGone);
      return false;
    }
    if (platform::DeleteFile(path)) {
      Add(ItemKind::kFile, path, Outcome::kRemoved);
      return true;
    }
    if (platform::DeleteAtRestart(path)) {
      Add(ItemKind::kFile, path, Outcome::kAtRestart);
      at_restart_.push_back(path);
      return true;
    }
    Add(ItemKind::kFile, path, Outcome::kFailed);
    return false;
  }

  // Removes a folder when it is empty. `report_kept` says whether a folder
  // kept because it is not empty is worth a line of the report.
  void RemoveFolder(const std::string& path, bool listed, bool report_kept) {
    if (!windows_path::IsFullPath(path)) {
      if (listed) Add(ItemKind::kFolder, path, Outcome::kKept, KeptBecause::kNotFullPath);
      return;
    }
    if (IsSystemFolder(path, system_folders_)) {
      if (listed) Add(ItemKind::kFolder, path, Outcome::kKept, KeptBecause::kSystemFolder);
      return;
    }
    if (!platform::DirectoryExists(path)) {
      if (listed) Add(ItemKind::kFolder, path, Outcome::kAlreadyGone);
      return;
    }
    // A file that goes at the next start goes before its folders do: the
    // system works through its list in the order it was made.
    const bool holds_pending = std::any_of(at_restart_.begin(), at_restart_.end(),
                                           [&](const std::string& p) { return IsInside(p, path); });
    if (holds_pending) {
      if (platform::DeleteAtRestart(path)) {
        Add(ItemKind::kFolder, path, Outcome::kAtRestart);
        at_restart_.push_back(path);
      } else {
        Add(ItemKind::kFolder, path, Outcome::kKept, KeptBecause::kNotEmpty);
      }
      return;
    }
    if (!platform::IsDirectoryEmpty(path)) {
      if (report_kept) Add(ItemKind::kFolder, path, Outcome::kKept, KeptBecause::kNotEmpty);
      return;
    }
    if (platform::RemoveDirectory(path)) {
      Add(ItemKind::kFolder, path, Outcome::kRemoved);
    } else if (platform::DeleteAtRestart(path)) {
      Add(ItemKind::kFolder, path, Outcome::kAtRestart);
      at_restart_.push_back(path);
    } else {
      Add(ItemKind::kFolder, path, Outcome::kFailed);
    }
  }

 private:
  const std::vector<std::string>& system_folders_;
  RemovalReport& report_;
  std::vector<std::string> at_restart_;
  bool failed_ = false;
};

// At or below one of the install's listed folders, or of the folders an
// upgrade keeps.
bool WithinListed(const RemovalPlan& plan, const std::string& folder) {
  auto within = [&](const std::string& l) { return Same(folder, l) || IsInside(folder, l); };
  return std::any_of(plan.folders.begin(), plan.folders.end(), within) ||
         std::any_of(plan.kept_folders.begin(), plan.kept_folders.end(), within);
}

struct FolderCandidate {
  std::string path;
  bool listed;
};

// The listed folders, and every folder that held a file that went: its own
// folder, and upwards from there while inside a listed folder. Deepest
// first, so that a folder is tried after everything below it.
std::vector<FolderCandidate> FolderCandidates(const RemovalPlan& plan, const std::vector<std::string>& emptied) {
  std::vector<FolderCandidate> candidates;
  auto add = [&](const std::string& folder, bool listed) {
    for (const FolderCandidate& c : candidates)
      if (Same(c.path, folder)) return;
    candidates.push_back(FolderCandidate{folder, listed});
  };
  for (const std::string& folder : plan.folders) add(folder, true);
  for (const std::string& file : emptied) {
    std::string folder = windows_path::Parent(file);
    if (folder.empty() || Contains(plan.kept_folders, folder)) continue;
    add(folder, false);
    for (folder = windows_path::Parent(folder); !folder.empty() && WithinListed(plan, folder) &&
                                                !IsSystemFolder(folder, plan.system_folders) &&
                                                !Contains(plan.kept_folders, folder);
         folder = windows_path::Parent(folder)) {
      add(folder, false);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const FolderCandidate& a, const FolderCandidate& b) {
    return windows_path::Depth(a.path) > windows_path::Depth(b.path);
  });
  return candidates;
}

}  // namespace

RemovalPlan PlanRemoval(const InstalledSystem& system, const std::string& running_program) {
  RemovalPlan plan;
  plan.system_name = system.system_name();
  plan.log_file = system.log_path;
  windows_path::PathSet listed;  // each once, in log order: a log may list many thousands
  for (const std::string& file : system.files())
    if (!file.empty() && !Same(file, system.log_path) && listed.Insert(file)) plan.files.push_back(file);
  for (const std::string& folder : system.folders()) AddOnce(plan.folders, folder);
  for (const std::string& key : system.registry_keys()) AddKeyOnce(plan.keys, key);
  plan.system_folders = SystemFolders();
  const std::string program = ProgramOf(UninstallString(system));
  if (windows_path::IsFullPath(program) &&
      std::any_of(plan.folders.begin(), plan.folders.end(), [&](const std::string& f) { return IsInside(program, f); })) {
    plan.uninstaller = program;
  }
  // The running uninstaller is the install's own wherever the publisher put
  // it inside the install; outside, it is none of the install's business.
  if (windows_path::IsFullPath(running_program) &&
      std::any_of(plan.folders.begin(), plan.folders.end(),
                  [&](const std::string& f) { return IsInside(running_program, f); })) {
    plan.running_program = running_program;
  }
  return plan;
}

RemovalPlan PlanLeftoverRemoval(const Leftovers& leftovers) {
  const InstallLog& items = leftovers.items;
  RemovalPlan plan;
  plan.system_name = items.system_name();
  windows_path::PathSet listed;
  for (const std::string& file : items.files())
    if (!file.empty() && listed.Insert(file)) plan.files.push_back(file);
  for (const std::string& folder : items.folders())
    if (!Contains(leftovers.kept_folders, folder)) AddOnce(plan.folders, folder);
  for (const std::string& key : items.registry_keys()) AddKeyOnce(plan.keys, key);
  plan.kept_folders = leftovers.kept_folders;
  plan.system_folders = SystemFolders();
  return plan;
}

RemovalReport CarryOut(const RemovalPlan& plan) {
  RemovalReport report;
  Remover remover(plan.system_folders, report);
  std::vector<std::string> emptied;  // files gone or going: their folders may empty

  auto remove_file = [&](const std::string& path) {
    if (!plan.running_program.empty() && Same(path, plan.running_program)) {
      remover.Add(ItemKind::kFile, path, Outcome::kLeftToCopy);
      report.left_to_copy.assign(1, path);
      emptied.push_back(path);
    } else if (remover.RemoveFile(path)) {
      emptied.push_back(path);
    }
  };
  for (const std::string& file : plan.files) remove_file(file);
  // The uninstaller and its log stay until everything else is gone, so
  // that an uninstall that could not finish can be run again.
  std::vector<std::string> done = plan.files;
  for (const std::string* last : {&plan.uninstaller, &plan.running_program, &plan.log_file}) {
    if (last->empty() || Contains(done, *last)) continue;
    done.push_back(*last);
    if (remover.Failed()) {
      remover.Add(ItemKind::kFile, *last, Outcome::kKept, KeptBecause::kUnfinished);
    } else {
      remove_file(*last);
    }
  }

  for (const FolderCandidate& c : FolderCandidates(plan, emptied)) {
    if (!report.left_to_copy.empty() && IsInside(report.left_to_copy.front(), c.path) &&
        platform::DirectoryExists(c.path) && !IsSystemFolder(c.path, plan.system_folders)) {
      remover.Add(ItemKind::kFolder, c.path, Outcome::kLeftToCopy);
      report.left_to_copy.push_back(c.path);
      continue;
    }
    remover.RemoveFolder(c.path, c.listed, c.listed || WithinListed(plan, c.path));
  }

  const bool unfinished = remover.Failed();
  for (const std::string& full : plan.keys) {
    KeyName key;
    if (unfinished) {
      remover.Add(ItemKind::kRegistryKey, full, Outcome::kKept, KeptBecause::kUnfinished);
    } else if (!ParseKey(full, key)) {
      remover.Add(ItemKind::kRegistryKey, full, Outcome::kKept, KeptBecause::kUnknownRoot);
    } else if (IsSystemKey(key)) {
      remover.Add(ItemKind::kRegistryKey, full, Outcome::kKept, KeptBecause::kSystemKey);
    } else if (!platform::OpenRegistryKey(key.root, SubKeyPath(key), platform::RegAccess::kRead, false)) {
      remover.Add(ItemKind::kRegistryKey, full, Outcome::kAlreadyGone);
    } else {
      const bool gone = platform::DeleteRegistryKey(key.root, SubKeyPath(key));
      remover.Add(ItemKind::kRegistryKey, full, gone ? Outcome::kRemoved : Outcome::kFailed);
    }
  }
  return report;
}

RemovalReport FinishRemoval(const std::vector<std::string>& left_to_copy) {
  RemovalReport report;
  if (left_to_copy.empty()) return report;
  const std::vector<std::string> system_folders = SystemFolders();
  Remover remover(system_folders, report);
  remover.RemoveFile(left_to_copy.front());
  for (size_t i = 1; i < left_to_copy.size(); ++i) remover.RemoveFolder(left_to_copy[i], true, true);
  return report;
}

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRemoved: return "removed";
    case Outcome::kAlreadyGone: return "already gone";
    case Outcome::kAtRestart: return "at restart";
    case Outcome::kLeftToCopy: return "left";
    case Outcome::kKept: return "kept";
    case Outcome::kFailed: return "FAILED";
  }
  return "";
}

const char* ReasonText(const RemovalItem& item) {
  switch (item.because) {
    case KeptBecause::kNone: break;
    case KeptBecause::kNotEmpty: return "holds what the install did not put there";
    case KeptBecause::kSystemFolder: return "a folder of the system";
    case KeptBecause::kSystemKey: return "a key the system and other programs need";
    case KeptBecause::kNotAFile: return "listed as a file, but it is a folder";
    case KeptBecause::kNotFullPath: return "not a full path";
    case KeptBecause::kUnknownRoot: return "not under a root key of the registry";
    case KeptBecause::kUnfinished: return "kept for running the uninstall again";
  }
  switch (item.outcome) {
    case Outcome::kAtRestart: return "in use: removed when the machine next starts";
    case Outcome::kLeftToCopy: return "the running uninstaller: its copy removes it";
    case Outcome::kFailed: return "could not be removed";
    default: return "";
  }
}

void LogReport(RunLog* log, const RemovalReport& report) {
  if (log == nullptr) return;
  for (const RemovalItem& item : report.items) {
    std::string label = OutcomeText(item.outcome);
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    const std::string_view reason = ReasonText(item);
    log->Step(label, {item.path, reason.empty() ? "" : " (", reason, reason.empty() ? "" : ")"});
  }
}

LeftoversGone RemoveLeftoversHere(const Leftovers& leftovers, RunLog* run_log, RemovalReport* report) {
  RemovalReport done = CarryOut(PlanLeftoverRemoval(leftovers));
  LogReport(run_log, done);
  const LeftoversGone gone =
      !done.Complete() ? LeftoversGone::kNotAll : done.NeedsRestart() ? LeftoversGone::kAtRestart : LeftoversGone::kAll;
  if (report) *report = std::move(done);
  return gone;
}

bool RemovalReport::Complete() const { return Count(Outcome::kFailed) == 0; }

bool RemovalReport::NeedsRestart() const { return Count(Outcome::kAtRestart) > 0; }

int RemovalReport::Count(Outcome outcome) const {
  return static_cast<int>(
      std::count_if(items.begin(), items.end(), [&](const RemovalItem& item) { return item.outcome == outcome; }));
}

}  // namespace quill
