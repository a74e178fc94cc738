// The install log (unit rqInstLog): what one install put on the machine, for
// the uninstaller. Written once, as INSTALL.LOG in the destination folder, in
// the layout of format/install_log_layout.h.
#pragma once

#include <string>
#include <vector>

#include "base/stream.h"
#include "format/install_log_layout.h"

namespace quill {

class TKPInstallLog {
 public:
  int PathCount() const { return static_cast<int>(Paths().size()); }
  int FileCount() const { return static_cast<int>(Files().size()); }
  int RegsCount() const { return static_cast<int>(RegKeys().size()); }
  const std::string& SysName() const { return contents_.sys_name; }
  void SetSysName(std::string name) { contents_.sys_name = std::move(name); }

  void AddFile(std::string text) { contents_.lists[install_log::kFiles].push_back(std::move(text)); }
  void AddPath(std::string text) { contents_.lists[install_log::kPaths].push_back(std::move(text)); }
  void AddRegKey(std::string text) {
    contents_.lists[install_log::kRegKeys].push_back(std::move(text));
  }

  const std::vector<std::string>& Files() const { return contents_.lists[install_log::kFiles]; }
  const std::vector<std::string>& Paths() const { return contents_.lists[install_log::kPaths]; }
  const std::vector<std::string>& RegKeys() const {
    return contents_.lists[install_log::kRegKeys];
  }

  void SaveToStream(Stream& stream, bool compressed) const;
  // Writes beside the target and replaces it in one step, so a failed save
  // leaves an earlier log intact.
  void SaveToFile(const std::string& file_name, bool compressed) const;

  // Reads a log in its file layout (for the quill tool; the installer never
  // reads a log back). Nothing changes when the read fails.
  void LoadFromStream(Stream& stream, bool compressed);

 private:
  install_log::Contents contents_;
};

}  // namespace quill
