// The rules of the Windows profile functions that reading a profile text
// (profile_text.cpp) and writing one (profile_write.cpp) share: which bytes
// trimming takes off, and what a line is. Separate files, so that the
// installer stub, which only reads, carries no writing code.
#pragma once

#include <string>
#include <string_view>

#include "base/gbk.h"
#include "platform/platform.h"

namespace quill::profile::rules {

inline bool IsTrimmed(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a' || c == ' ';
}

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// True for a section header; name receives the trimmed section name.
inline bool HeaderName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = gbk::LastDelimiter(line, "]");
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// True for an entry line; key receives the trimmed key, raw the untreated
// text behind the first '='. '=' is below every GBK trail byte, so a byte
// search finds the real one.
inline bool EntryOf(std::string_view line, std::string_view& key, std::string_view& raw) {
  std::string_view unused;
  if (HeaderName(line, unused)) return false;
  line = Trim(line);
  if (line.empty() || line.front() == ';') return false;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  raw = line.substr(eq + 1);
  return !key.empty();
}

// A file name that holds no folder names a file in the Windows folder.
inline std::string ProfilePath(const std::string& name) {
  if (name.empty() || gbk::LastDelimiter(name, "\\:") != std::string_view::npos) return name;
  return platform::WindowsDirectory() + "\\" + name;
}

}  // namespace quill::profile::rules
