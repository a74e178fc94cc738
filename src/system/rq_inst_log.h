// The install log (unit rqInstLog): what one install put on the machine, for
// the uninstaller. Written once, as INSTALL.LOG in the destination folder.
//
// INSTALL.LOG layout (integers 32-bit signed little-endian, no gaps):
//   4   N   length of SysName in bytes
//   N       SysName bytes (GBK, no terminator, never compressed)
//   4   L0  length of block 0;  L0 bytes: block 0, the file list
//   4   L1  length of block 1;  L1 bytes: block 1, the path list
//   4   L2  length of block 2;  L2 bytes: block 2, the registry-key list
// A list's text is every entry followed by CR LF. Uncompressed, a block is
// that text; compressed, one gzip member of it. Nothing marks which form a
// file has; the installer always writes the compressed one.
#pragma once

#include <string>
#include <vector>

#include "base/stream.h"

namespace quill {

class TKPInstallLog {
 public:
  int PathCount() const { return static_cast<int>(lists_[1].size()); }
  int FileCount() const { return static_cast<int>(lists_[0].size()); }
  int RegsCount() const { return static_cast<int>(lists_[2].size()); }
  const std::string& SysName() const { return sys_name_; }
  void SetSysName(std::string name) { sys_name_ = std::move(name); }

  void AddFile(std::string text) { lists_[0].push_back(std::move(text)); }
  void AddPath(std::string text) { lists_[1].push_back(std::move(text)); }
  void AddRegKey(std::string text) { lists_[2].push_back(std::move(text)); }

  const std::vector<std::string>& Files() const { return lists_[0]; }
  const std::vector<std::string>& Paths() const { return lists_[1]; }
  const std::vector<std::string>& RegKeys() const { return lists_[2]; }

  void SaveToStream(Stream& stream, bool compressed) const;
  // Writes beside the target and replaces it in one step, so a failed save
  // leaves an earlier log intact.
  void SaveToFile(const std::string& file_name, bool compressed) const;

  // Reads a log in the layout above (for the quill tool; the installer never
  // reads a log back).
  void LoadFromStream(Stream& stream, bool compressed);

 private:
  std::vector<std::string> lists_[3];
  std::string sys_name_;
};

}  // namespace quill
