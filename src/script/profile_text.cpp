#include "script/profile_text.h"

#include "base/error.h"
#include "base/gbk.h"
#include "platform/platform.h"

namespace quill::profile {

namespace {

bool IsTrimmed(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a' || c == ' ';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// True for a section header; name receives the trimmed section name.
bool HeaderName(std::string_view line, std::string_view& name) {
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
bool EntryOf(std::string_view line, std::string_view& key, std::string_view& raw) {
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

std::string ValueAsRead(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  if (v.size() > kMaxValueBytes) {
    size_t keep = 0;
    while (keep < v.size() && keep + gbk::CharLength(v, keep) <= kMaxValueBytes) keep += gbk::CharLength(v, keep);
    v = v.substr(0, keep);
  }
  return std::string(v);
}

// The first line break of a run: CR LF, or one CR or LF.
size_t FirstBreakLength(std::string_view run) {
  if (run.empty()) return 0;
  return (run.size() >= 2 && run[0] == '\r' && run[1] == '\n') ? 2 : 1;
}

}  // namespace

ProfileText::ProfileText(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t stop = i;
    while (stop < bytes.size() && !IsLineBreak(bytes[stop])) ++stop;
    size_t next = stop;
    while (next < bytes.size() && IsLineBreak(bytes[next])) ++next;
    lines_.push_back({std::string(bytes.substr(i, stop - i)), std::string(bytes.substr(stop, next - stop))});
    i = next;
  }
}

size_t ProfileText::FindSection(std::string_view section, size_t& end) const {
  size_t header = std::string_view::npos;
  std::string_view name;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!HeaderName(lines_[i].text, name)) continue;
    if (header != std::string_view::npos) {
      end = i;
      return header;
    }
    if (gbk::SameTextAscii(name, section)) header = i;
  }
  end = lines_.size();
  return header;
}

size_t ProfileText::FindKey(size_t first, size_t end, std::string_view key) const {
  std::string_view name, raw;
  for (size_t i = first; i < end; ++i)
    if (EntryOf(lines_[i].text, name, raw) && gbk::SameTextAscii(name, key)) return i;
  return std::string_view::npos;
}

std::vector<std::string> ProfileText::ReadKeys(std::string_view section) const {
  std::vector<std::string> keys;
  size_t end = 0;
  size_t header = FindSection(section, end);
  if (header == std::string_view::npos) return keys;
  size_t used = 1;  // the list's final zero
  std::string_view name, raw;
  for (size_t i = header + 1; i < end; ++i) {
    if (!EntryOf(lines_[i].text, name, raw)) continue;
    if (used + name.size() + 1 > kKeyListBytes) break;
    used += name.size() + 1;
    keys.emplace_back(name);
  }
  return keys;
}

size_t ProfileText::EntryCount(std::string_view section) const {
  size_t end = 0;
  size_t header = FindSection(section, end);
  if (header == std::string_view::npos) return 0;
  size_t count = 0;
  std::string_view name, raw;
  for (size_t i = header + 1; i < end; ++i)
    if (EntryOf(lines_[i].text, name, raw)) ++count;
  return count;
}

std::string ProfileText::ReadString(std::string_view section, std::string_view key) const {
  size_t end = 0;
  size_t header = FindSection(section, end);
  if (header == std::string_view::npos) return {};
  size_t line = FindKey(header + 1, end, key);
  if (line == std::string_view::npos) return {};
  std::string_view name, raw;
  EntryOf(lines_[line].text, name, raw);
  return ValueAsRead(raw);
}

void ProfileText::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry;
  entry.append(key).append("=").append(value);
  size_t end = 0;
  size_t header = FindSection(section, end);
  if (header == std::string_view::npos) {
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = "\r\n";
    std::string head;
    head.append("[").append(section).append("]");
    lines_.push_back({std::move(head), "\r\n"});
    lines_.push_back({std::move(entry), "\r\n"});
    return;
  }
  size_t line = FindKey(header + 1, end, key);
  if (line != std::string_view::npos) {
    // The key keeps the spelling it has in the file; only the value changes.
    std::string_view name, raw;
    EntryOf(lines_[line].text, name, raw);
    std::string replaced;
    replaced.append(name).append("=").append(value);
    lines_[line].text = std::move(replaced);
    return;
  }
  size_t last = header;
  for (size_t i = header + 1; i < end; ++i)
    if (!Trim(lines_[i].text).empty()) last = i;
  InsertLine(last, std::move(entry));
}

// The new line goes directly behind lines_[after]; blank lines that followed
// it stay behind the new line, so the section keeps its spacing.
void ProfileText::InsertLine(size_t after, std::string text) {
  std::string& run = lines_[after].end;
  size_t first = FirstBreakLength(run);
  std::string rest = run.substr(first);
  run = first == 0 ? std::string("\r\n") : run.substr(0, first);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, Line{std::move(text), "\r\n" + rest});
}

std::string ProfileText::Bytes() const {
  std::string bytes;
  for (const Line& line : lines_) bytes.append(line.text).append(line.end);
  return bytes;
}

namespace {

std::string ProfilePath(const std::string& name) {
  if (name.empty() || gbk::LastDelimiter(name, "\\:") != std::string_view::npos) return name;
  return platform::WindowsDirectory() + "\\" + name;
}

}  // namespace

ProfileText ReadProfileFile(const std::string& name) {
  std::string path = ProfilePath(name);
  if (path.empty() || !platform::FileExists(path)) return ProfileText();
  std::unique_ptr<Stream> file = platform::OpenFileShared(path);
  std::string bytes(static_cast<size_t>(file->Size()), '\0');
  file->ReadBuffer(bytes.data(), bytes.size());
  return ProfileText(bytes);
}

void WriteProfileFile(const std::string& name, const ProfileText& text) {
  std::string path = ProfilePath(name);
  if (path.empty()) throw Error(msg::UnableToWriteTo(name));
  std::string bytes = text.Bytes();
  // The profile layer reports every failure of a write as one message.
  try {
    std::unique_ptr<Stream> file = platform::CreateFileExclusive(path);
    file->WriteBuffer(bytes.data(), bytes.size());
  } catch (const Error&) {
    throw Error(msg::UnableToWriteTo(name));
  }
}

}  // namespace quill::profile
