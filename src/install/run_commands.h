// Command launching helpers shared by the engine's command pass and its tests.
#pragma once

#include <string>

namespace quill {

// The command line of a wait-mode command: Command, a blank, Parameters, a
// blank, FileName. A program path or a FileName with a blank is put in double
// quotes; everything else stays as written, and empty parts keep their blanks.
std::string WaitCommandLine(const std::string& command, const std::string& parameters,
                            const std::string& file_name);

}  // namespace quill
