// Command launching: the script's ShellExecute records of one phase, in
// script order, each either waited for or handed to the shell.
#include "install/run_commands.h"

#include "install/engine.h"
#include "platform/platform.h"
#include "script/system_macros.h"

namespace quill {

namespace {

constexpr int32_t kWaitForEnd = 1;

bool HasBlank(const std::string& text) { return text.find(' ') != std::string::npos; }

// A program path with a blank left unquoted lets "C:\Program.exe" run in
// place of "C:\Program Files\...". A command that starts with a quote is taken
// as already quoted by the script's author.
std::string QuoteProgram(const std::string& command) {
  if (!HasBlank(command) || (!command.empty() && command.front() == '"')) return command;
  return "\"" + command + "\"";
}

// FileName is always an installed file's full path, never quoted already.
std::string QuoteFileName(const std::string& file_name) {
  if (file_name.empty() || !HasBlank(file_name)) return file_name;
  return "\"" + file_name + "\"";
}

}  // namespace

// Empty parts keep their blanks ("prog  file", "prog args "): the programs the
// scripts start have always been handed the line in that shape.
std::string WaitCommandLine(const std::string& command, const std::string& parameters,
                            const std::string& file_name) {
  return QuoteProgram(command) + " " + parameters + " " + QuoteFileName(file_name);
}

void InstallEngine::RunCommands(CommandPhase phase) {
  if (package_path_.empty()) return;
  for (int i = 0; i < script_.command_count(); ++i) {
    const CommandRecord& record = script_.command(i);
    // Resolved before the phase test, so a bad macro in a record of the other
    // phase still ends the pass.
    std::string command = ExpandSystemMacros(script_.ExpandPathMacros(record.command));
    std::string file_name = script_.ResolveFileMacro(record.file_name);
    if (record.phase != static_cast<int32_t>(phase)) continue;
    if (record.wait == kWaitForEnd) {
      // A program that cannot be started is passed over without a word (but
      // for the run log).
      const std::string line = WaitCommandLine(command, record.parameters, file_name);
      const bool ran = platform::RunProcessAndWait(line);
      LogStep(run_log_, "Command", {line, ran ? " (waited for its end)" : " (could not be started)"});
    } else {
      LogStep(run_log_, "Shell", {command, " ", file_name, record.parameters.empty() ? "" : " ", record.parameters});
      platform::ShellExecute(command, file_name, file_name, record.parameters);
    }
  }
}

}  // namespace quill
