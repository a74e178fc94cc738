#include "install/run_log.h"

#include "base/error.h"
#include "platform/platform.h"

namespace quill {

void RunLog::Step(std::string_view label, std::initializer_list<std::string_view> gbk_parts) {
  if (!file_) return;
  std::string text;
  for (std::string_view part : gbk_parts) text += part;
  std::string line(label);
  line += ": ";
  line += platform::GbkToUtf8(text);
  line += "\r\n";
  try {
    file_->WriteBuffer(line.data(), line.size());
  } catch (const Error&) {
    file_.reset();
  }
}

void RunLog::Append(const std::string& utf8_lines) {
  if (!file_ || utf8_lines.empty()) return;
  try {
    file_->WriteBuffer(utf8_lines.data(), utf8_lines.size());
  } catch (const Error&) {
    file_.reset();
  }
}

void RunLog::ExitCode(int code) { Step("Exit code", {IntToStr(code)}); }

}  // namespace quill
