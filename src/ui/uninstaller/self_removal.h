// How the uninstaller takes its own program away: a running program cannot
// be deleted, so a copy of it in the temporary folder waits until the
// original has ended, then removes the original and the folders that held
// it. The copy itself goes at the next start of the machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill::ui {

// The word that starts the copy's command line:
//   <copy> /FINISH <handle of the original process> "<program>" "<folder>"...
inline constexpr char kFinishSwitch[] = "/FINISH";

// Starts the copy for `left_to_copy` (the original program, then its
// folders, deepest first). False when no copy could be started.
bool StartFinishingCopy(const std::vector<std::string>& left_to_copy);

// The copy's work, from the words behind its program name. Exit code 0.
int RunFinishingCopy(const std::vector<std::string_view>& words);

}  // namespace quill::ui
