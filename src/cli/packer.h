// The packer: builds an installer from a stub and a folder that holds the
// install script (setup.ini) and the files it names.
//
// Output layout (integers little-endian):
//   0         364,544  the stub, padded with zero bytes
//   364,544   32       block marker "QuillMarker/Package/Boundary/v01"
//   +32       4        script length L
//   +36       L        the script, one gzip member
//   then for every file record from index 2 on, in record order:
//             32       block marker
//             n        StoredSize bytes: a gzip member (Compressed 1) or the
//                      file's bytes unchanged
// Positions and sizes are signed 32-bit numbers: a packaged file must be
// smaller than 2 GiB, and so must the whole installer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "script/install_script.h"

namespace quill::cli {

// More compressing threads than this only cost memory (each keeps two blocks
// in flight) and risk the system's limits.
inline constexpr unsigned kMaxThreads = 64;

struct PackOptions {
  std::string dir;     // holds setup.ini and the files
  std::string output;  // the installer to write
  std::string stub;    // empty: the built stub, else a placeholder
  unsigned threads = 0;  // 0: one per core; at most kMaxThreads are used
  bool progress = false;  // a progress bar on stderr
  std::string uninstaller;  // the program packed for <uninstaller>; empty: a placeholder
};

// A file record with this StoredName carries the uninstaller program
// (quill-uninst.exe) instead of a file of the package folder. The angle
// brackets cannot occur in a Windows file name, so it never clashes with one.
inline constexpr char kUninstallerStoredName[] = "<uninstaller>";
bool NamesUninstaller(const InstallScript& script);

// What the installer could never resolve at install time, as UTF-8 lines.
std::vector<std::string> CheckScript(const InstallScript& script);

// A Windows program that the packer puts into installers (quill-stub.exe,
// quill-uninst.exe) when none is named, or "" when none is found. Looked for
// beside the quill program, then where `cmake --install` puts it
// (share/quill/ beside the program's bin/ folder), then in the build tree of
// the win32 preset (build/win32/src/).
std::string FindBuiltProgram(const std::string& name);

// Fills in the size and digest fields of the file records (record 0 gets the
// stub's size), writes the installer and leaves the filled-in script behind.
// Nothing is left under the output's name when packing fails.
void Pack(const PackOptions& options, InstallScript& script);

// The source file of a record inside the package folder.
std::string SourcePath(const std::string& dir, const FileRecord& record);

}  // namespace quill::cli
