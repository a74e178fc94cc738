// The switches of the Windows programs' command lines, for administrators
// who install and uninstall without dialogs, as with other installers:
//   /S          unattended: no wizard, no dialogs, no message boxes
//   /D=<folder> the destination; the rest of the line, blanks included, so
//               it must come last (quotes around it are dropped: a Windows
//               path cannot hold one)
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
  std::optional<std::string> destination;
  std::vector<std::string_view> words;  // views into the parsed line
};

// `command_line` is the whole line (GBK), the program's name first: quoted,
// it ends at the next quote, else at the first blank. The words view the
// line, which must outlive them.
CommandSwitches ParseCommandSwitches(std::string_view command_line);

}  // namespace quill
