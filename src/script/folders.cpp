// The folders behind the system macros, temporary names and the Start-menu
// program folders.
//
// The folder functions ask the platform afresh on every call. The platform
// hands back whole paths of any length, and they are returned whole: cutting
// one at the 260 characters of a Windows buffer would only make a wrong path.
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"
#include "script/folders.h"

namespace quill {

namespace {

// A folder value of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, in the
// view of `root`. Read-only and never created: full access is refused to
// users without administrator rights, which would leave the macro
// unexpanded.
std::string CurrentVersionFolder(platform::RootKey root, const char* value_name) {
  auto key = platform::OpenRegistryKey(root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                       platform::RegAccess::kRead, false);
  if (!key) return std::string();
  std::string value;
  switch (key->ReadString(value_name, value)) {
    case platform::RegRead::kOk: return value;
    case platform::RegRead::kMissing: return std::string();
    case platform::RegRead::kWrongType: break;
  }
  throw Error(msg::InvalidDataType(value_name));
}

}  // namespace

std::string ProgramFilesFolder() {
  return CurrentVersionFolder(platform::RootKey::kLocalMachine, "ProgramFilesDir");
}

// The same value in the 64-bit view: "C:\Program Files" on a 64-bit Windows,
// where the installer's own view says "C:\Program Files (x86)"; on a 32-bit
// Windows the one Program Files folder.
std::string ProgramFilesFolder64() {
  return CurrentVersionFolder(platform::RootKey::kLocalMachine64, "ProgramFilesDir");
}

std::string CommonFilesFolder64() {
  return CurrentVersionFolder(platform::RootKey::kLocalMachine64, "CommonFilesDir");
}

std::string WindowsFolder() { return platform::WindowsDirectory(); }

std::string SystemFolder() { return platform::SystemDirectory(); }

std::string ProgramsFolder() {
  return platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, false);
}

std::string TempFolder() { return platform::TempDirectory(); }

std::string NewTempFile(const std::string& folder, const std::string& prefix,
                             unsigned unique) {
  return platform::TempFileName(folder, prefix, unique);
}

void ListProgramGroups(std::vector<std::string>& strings, int kind) {
  platform::SpecialFolder folder;
  switch (kind) {
    case 0: folder = platform::SpecialFolder::kPrograms; break;
    case 1: folder = platform::SpecialFolder::kCommonPrograms; break;
    default: return;  // no other kind has a folder
  }
  const std::string path = platform::SpecialFolderPath(folder, false);
  if (path.empty()) return;
  std::vector<std::string> names;
  if (!platform::ListSubFolders(path, names)) return;
  strings.insert(strings.end(), names.begin(), names.end());
}

}  // namespace quill
