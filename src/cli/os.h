// What the quill tool does differently per OS. CMake compiles exactly one of
// os_posix.cpp (Linux: the commands work on a host machine, a folder that
// stands for Windows) and os_windows.cpp (Windows: they work on this machine).
// Texts here are UTF-8 unless said otherwise; Windows paths for the core are
// GBK as everywhere in the core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/local_files.h"

namespace quill::cli::os {

// The command line as UTF-8 texts, the program name first. Also switches
// the terminal to UTF-8 where that needs doing.
std::vector<std::string> Arguments(int argc, char** argv);

bool StderrIsTerminal();

// Starts the program words[0] (looked up as the system looks up a command's
// program) with the other words as its arguments, exactly as they are, no
// shell between; waits for its end and returns its exit code. Raises an error
// naming the program when it cannot be started.
int RunProgram(const std::vector<std::string>& words);

// ---- the machine the core works on ----

// True when install, expand and reg work on a host machine (--root).
bool HasHostMachine();

// Selects the machine for this run: see cli_common.h UseMachine.
void UseMachine(const std::string& root, bool windows64);

// " (machine ROOT)" for a host machine, "" on the real one.
std::string MachineNote();

// Where a Windows path (GBK) of the machine is in this process's file system.
std::filesystem::path NativePath(const std::string& windows_path);

// The installer file made reachable by a Windows path (GBK) for the engine,
// for as long as the object lives.
class PackageAccess {
 public:
  explicit PackageAccess(const std::string& installer);  // UTF-8 path
  ~PackageAccess();
  PackageAccess(const PackageAccess&) = delete;
  PackageAccess& operator=(const PackageAccess&) = delete;
  const std::string& WindowsPath() const { return windows_path_; }

 private:
  std::string windows_path_;
  std::string staged_;  // a link or copy made for the machine, removed again
  std::unique_ptr<platform::RemoveOnInterrupt> interrupt_;
};

// The machine's registry text (REGEDIT4, UTF-8, "\n" line ends) of a key and
// its sub-keys, "" for all of it; "" when the key does not exist. Raises
// quill::Error where the registry cannot be listed this way.
std::string RegistryText(const std::string& key);

// One value as a REGEDIT4 value line ("\"Name\"=\"text\"", "@=...",
// "\"Name\"=dword:0000002a"), or "" when it is not there. `key` starts with
// its root's full name.
std::string RegistryValueLine(const std::string& key, const std::string& value_name);

}  // namespace quill::cli::os
