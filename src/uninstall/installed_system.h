// An install as its INSTALL.LOG describes it, read and checked before the
// uninstaller touches anything.
#pragma once

#include <string>
#include <vector>

#include "format/install_log_layout.h"

namespace quill {

struct InstalledSystem {
  std::string log_path;  // where the log was read, as given
  bool compressed = true;
  install_log::Contents contents;

  const std::string& system_name() const { return contents.system_name; }
  const std::vector<std::string>& files() const { return contents.lists[install_log::kFiles]; }
  const std::vector<std::string>& folders() const { return contents.lists[install_log::kFolders]; }
  const std::vector<std::string>& registry_keys() const { return contents.lists[install_log::kRegistryKeys]; }
};

// Reads the log at `log_path` (a Windows path), in whichever form it has.
// Raises quill::Error with a message that says nothing was removed, for a
// log that is
//   missing   no file of that name;
//   damaged   cut short, a block that does not inflate, bytes behind its
//             end;
//   foreign   its file list does not name the log itself: it describes an
//             install somewhere else (a log copied or moved away from its
//             install), or it is no install log at all.
InstalledSystem ReadInstalledSystem(const std::string& log_path);

}  // namespace quill
