// The install log: what one install put on the machine, for
// the uninstaller. Written once, as INSTALL.LOG in the destination folder, in
// the layout of format/install_log_layout.h.
#pragma once

#include <string>
#include <vector>

#include "base/stream.h"
#include "format/install_log_layout.h"

namespace quill {

class InstallLog {
 public:
  int folder_count() const { return static_cast<int>(folders().size()); }
  int file_count() const { return static_cast<int>(files().size()); }
  int registry_key_count() const { return static_cast<int>(registry_keys().size()); }
  const std::string& system_name() const { return contents_.system_name; }
  void set_system_name(std::string name) { contents_.system_name = std::move(name); }

  void RecordFile(std::string path) { contents_.lists[install_log::kFiles].push_back(std::move(path)); }
  void RecordFolder(std::string path) { contents_.lists[install_log::kFolders].push_back(std::move(path)); }
  void RecordRegistryKey(std::string key) {
    contents_.lists[install_log::kRegistryKeys].push_back(std::move(key));
  }

  const std::vector<std::string>& files() const { return contents_.lists[install_log::kFiles]; }
  const std::vector<std::string>& folders() const { return contents_.lists[install_log::kFolders]; }
  const std::vector<std::string>& registry_keys() const {
    return contents_.lists[install_log::kRegistryKeys];
  }

  void Save(Stream& stream, bool compressed) const;
  // Writes beside the target and replaces it in one step, so a failed save
  // leaves an earlier log intact.
  void SaveFile(const std::string& file_name, bool compressed) const;

  // Reads a log in its file layout (for the quill tool; the installer never
  // reads a log back). Nothing changes when the read fails.
  void Load(Stream& stream, bool compressed);

 private:
  install_log::Contents contents_;
};

}  // namespace quill
