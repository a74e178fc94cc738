// The switches of the Windows programs' command lines, for administrators and
// package managers who install and uninstall without dialogs, as with other
// installers:
//   /S, /SILENT, /VERYSILENT  unattended: no wizard, no dialogs, no message box
//   /SUPPRESSMSGBOXES         every message box takes its default answer
//                             unseen (the uninstaller's question: yes)
//   /NORESTART                accepted: nothing ever restarts the machine
//   /DIR=<folder>             the destination, one word: quoted when it holds
//                             a blank ("/DIR=C:\My App" or /DIR="C:\My App"),
//                             so other switches may follow
//   /D=<folder>               the destination; the rest of the line, blanks
//                             included, so it must come last (quotes around it
//                             are dropped: a Windows path cannot hold one)
//   /LOG=<file>               an account of the run, UTF-8 (install/run_log.h);
//                             one word like /DIR=
// Switch names compare without regard to case. Every other word is kept, in
// order and without the quotes around it, for the program to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct CommandSwitches {
  bool silent = false;
  bool suppress_boxes = false;
  std::optional<std::string> destination;
  std::optional<std::string> log_file;
  std::vector<std::string_view> words;  // views into the parsed line
};

// `command_line` is the whole line (GBK), the program's name first: quoted,
// it ends at the next quote, else at the first blank. The words view the
// line, which must outlive them.
CommandSwitches ParseCommandSwitches(std::string_view command_line);

// How the installer and the uninstaller end, as package managers read it.
// The wizard itself always ends with kDone.
enum ExitCode : int {
  kExitDone = 0,
  kExitFailed = 1,
  kExitCancelled = 2,
  kExitRestartNeeded = 3010,  // done, but a file goes only at the next start
};

}  // namespace quill
