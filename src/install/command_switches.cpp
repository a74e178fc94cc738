#include "install/command_switches.h"

#include "base/gbk.h"

namespace quill {

namespace {

// GBK trail bytes are never a blank or a quote, so the line is scanned byte
// by byte.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

size_t AfterProgramName(std::string_view line) {
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    return close == std::string_view::npos ? line.size() : close + 1;
  }
  size_t i = 0;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  return i;
}

// The end of the word at `i`: the next blank outside quotes.
size_t WordEnd(std::string_view line, size_t i) {
  bool quoted = false;
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i)
    if (line[i] == '"') quoted = !quoted;
  return i;
}

bool StartsWith(std::string_view word, std::string_view name) {
  return word.size() >= name.size() && gbk::SameTextAscii(word.substr(0, name.size()), name);
}

// The value of a one-word switch such as /DIR="C:\My App": what follows the
// '=', without quotes (no Windows path holds one) or blanks at its ends.
std::string OneWordValue(std::string_view word, size_t name_length) {
  std::string value;
  for (char c : word.substr(name_length))
    if (c != '"') value += c;
  return std::string(Trim(value, " \t"));
}

}  // namespace

CommandSwitches ParseCommandSwitches(std::string_view line) {
  CommandSwitches switches;
  for (size_t i = AfterProgramName(line);;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    const size_t end = WordEnd(line, i);
    const std::string_view word = Trim(line.substr(i, end - i), "\"");
    if (StartsWith(word, "/D=")) {
      // The rest of the line: the quotes around the folder, or around the
      // whole switch, and the blanks at its ends drop out.
      const size_t value = line.find('=', i) + 1;
      switches.destination = std::string(Trim(line.substr(value), " \t\""));
      break;
    }
    if (StartsWith(word, "/DIR=")) {
      switches.destination = OneWordValue(line.substr(i, end - i), line.find('=', i) + 1 - i);
    } else if (StartsWith(word, "/LOG=")) {
      switches.log_file = OneWordValue(line.substr(i, end - i), line.find('=', i) + 1 - i);
    } else if (gbk::SameTextAscii(word, "/S") || gbk::SameTextAscii(word, "/SILENT") ||
               gbk::SameTextAscii(word, "/VERYSILENT")) {
      switches.silent = true;
    } else if (gbk::SameTextAscii(word, "/SUPPRESSMSGBOXES")) {
      switches.suppress_boxes = true;
    } else if (!gbk::SameTextAscii(word, "/NORESTART")) {
      switches.words.push_back(word);
    }
    i = end;
  }
  return switches;
}

}  // namespace quill
