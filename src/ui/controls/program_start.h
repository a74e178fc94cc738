// What the Windows programs (the stub and the uninstaller) do first and know
// of themselves.
#pragma once

#include <memory>
#include <string>

#include "install/command_switches.h"
#include "install/run_log.h"

namespace quill::ui {

// Programs started from download folders would load a DLL planted there
// before the system's own: the search is restricted to System32 before
// anything can load a library. Looked up at run time, so that systems
// without the call still start.
void RestrictDllSearch();

// The running program's full path (GBK), "" when the system does not say.
std::string OwnExecutable();

// The program's command line (GBK), its own name first.
std::string CommandLineText();

// A path typed relative to the current folder made whole (GBK), so that what
// names it (INSTALL.LOG, a run log's place) holds wherever it is read.
std::string FullPath(const std::string& path);

// The run log that /LOG= asks for (its path made whole), nullptr without
// /LOG=. Raises "Cannot create file %s".
std::unique_ptr<RunLog> CreateRunLog(const CommandSwitches& switches);

}  // namespace quill::ui
