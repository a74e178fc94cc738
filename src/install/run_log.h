// The account of one run that /LOG=<file> (and `quill install --log`) asks
// for: UTF-8 text, one step a line ("File: C:\Program Files\App\app.exe"),
// CR LF line ends. Each line is written as the step is done, so that a run
// that fails or is killed leaves its account up to there.
//
// The installer's steps, by label: Package, Destination, Program group, File
// (or, for a file that another program holds, In use and then At restart),
// Link, Registry, Command, Shell, Saved, Error, Exit code; the uninstaller's:
// Install log, Uninstall, then one line per item by its outcome (Removed,
// Already gone, At restart, Left, Kept, FAILED), Error, Exit code.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/stream.h"

namespace quill {

class RunLog {
 public:
  explicit RunLog(std::unique_ptr<Stream> file) : file_(std::move(file)) {}

  // "label: text", the text GBK, given in parts that are joined. A log that
  // can no longer be written is given up quietly: the run itself goes on.
  void Step(std::string_view label, std::initializer_list<std::string_view> gbk_parts);
  void ExitCode(int code);
  // Lines that another program wrote in this form, as they are.
  void Append(const std::string& utf8_lines);

 private:
  std::unique_ptr<Stream> file_;
};

// A step into a log that may be absent.
inline void LogStep(RunLog* log, std::string_view label, std::initializer_list<std::string_view> gbk_parts) {
  if (log) log->Step(label, gbk_parts);
}

}  // namespace quill
