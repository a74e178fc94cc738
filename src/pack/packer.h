// The packer: builds an installer from a stub and a folder that holds the
// install script (setup.ini) and the files it names. The installer is the
// stub, padded with zero bytes to the payload's start, and the payload
// behind it (format/payload.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/publisher_resources.h"
#include "pack/signing.h"
#include "script/install_script.h"

namespace quill::pack {

// More compressing threads than this only cost memory (each keeps two blocks
// in flight) and risk the system's limits.
inline constexpr unsigned kMaxThreads = 64;

// Told of the files as they are packed, in record order.
class PackProgress {
 public:
  virtual ~PackProgress() = default;
  // Before the first file: the bytes and files that packing goes through.
  virtual void Begin(int64_t total_bytes, int64_t total_files) = 0;
  virtual void Advance(int64_t bytes, int64_t files) = 0;
  // When the blocks are all made (the script is written behind them).
  virtual void End() = 0;
};

struct PackOptions {
  std::string dir;     // holds setup.ini and the files
  std::string output;  // the installer to write
  std::string stub;    // empty: a placeholder that does not run on Windows
  unsigned threads = 0;  // 0: one per core; at most kMaxThreads are used
  PackProgress* progress = nullptr;
  std::string uninstaller;  // the program packed for <uninstaller>; empty: a placeholder
  // The publisher's resources of a stub and an uninstaller that are Windows
  // programs: the version texts given (the rest is filled in from the
  // script) and an .ico file ("": the program's own icons stay).
  VersionInfo version;
  std::string icon;
  SignCommand sign;  // an empty command: nothing is signed
};

// Whether a file record carries the uninstaller (kUninstallerStoredName).
bool NamesUninstaller(const InstallScript& script);

// Writes a fixed language ("zh" or "en", in any case) into the bytes of an
// uninstaller, behind its marker (install/fixed_language.h); false, and the
// bytes unchanged, when the program holds no one marker or the language is
// neither.
bool WriteFixedLanguage(std::string& program, std::string_view language);

// What the installer could never resolve at install time, as UTF-8 lines.
std::vector<std::string> CheckScript(const InstallScript& script);

// The Uninstall entry's EstimatedSize for files of `bytes` in all: kilobytes,
// rounded up.
inline int64_t EstimatedKilobytes(int64_t bytes) { return (bytes + 1023) / 1024; }
// A warning (UTF-8) for each record that writes EstimatedSize as a number
// other than the kilobytes of the files the package installs: every file
// record with a folder, the uninstaller (`uninstaller`, or the placeholder
// when that is empty) included. A file that is missing counts nothing (the
// packing names it).
std::vector<std::string> CheckEstimatedSize(const InstallScript& script, const std::string& dir,
                                            const std::string& uninstaller);

// Fills in the size and digest fields of the file records (record 0 gets the
// stub's size), writes the installer and leaves the filled-in script behind.
// A stub that is a Windows program gets the publisher's resources and the
// installer the checksum of the whole file; so does the uninstaller. A stub
// that is none (the placeholder) is packed as it is, without resources, and
// cannot take an icon or a signature. With a signing command the uninstaller
// is signed before it is packed and the installer once it is written.
// Nothing is left under the output's name when packing fails.
void Pack(const PackOptions& options, InstallScript& script);

// The source file of a record inside the package folder.
std::string SourcePath(const std::string& dir, const FileRecord& record);

}  // namespace quill::pack
