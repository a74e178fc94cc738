// Writing a profile text: entries replaced in place or added at the end of
// their section, and the text written out as a file.
#include "base/error.h"
#include "platform/platform.h"
#include "script/profile_text.h"
#include "script/profile_text_rules.h"

namespace quill::profile {

using rules::EntryOf;
using rules::Trim;

namespace {

// The first line break of a run: CR LF, or one CR or LF.
size_t FirstBreakLength(std::string_view run) {
  if (run.empty()) return 0;
  return (run.size() >= 2 && run[0] == '\r' && run[1] == '\n') ? 2 : 1;
}

}  // namespace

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

void ProfileText::WriteStrings(std::string_view section, const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  size_t end = 0;
  size_t header = FindSection(section, end);
  size_t from = 0;
  if (header == std::string_view::npos) {
    WriteString(section, entries[0].key, entries[0].value);  // the section with its first entry
    header = FindSection(section, end);
    from = 1;
  }
  // The first line of every key, as the line spells the key: an index below
  // lines_.size() is a line of the text, one above it a line in `added`,
  // which go behind the section's last non-blank line at the end.
  std::vector<std::string> keys;  // the index's names; never reallocated
  keys.reserve(end - header + entries.size());
  KeyIndex first_line(true);
  std::vector<Line> added;
  size_t last = header;
  std::string_view name, raw;
  auto index = [&](size_t line) {
    keys.emplace_back(name);
    first_line.Add(keys.back(), line);
  };
  for (size_t i = header + 1; i < end; ++i) {
    if (!Trim(lines_[i].text).empty()) last = i;
    if (EntryOf(lines_[i].text, name, raw)) index(i);
  }
  for (size_t k = from; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    size_t found = first_line.Find(e.key);
    if (found != std::string_view::npos) {
      // The key keeps the spelling of its line; only the value changes.
      Line& line = found < lines_.size() ? lines_[found] : added[found - lines_.size()];
      EntryOf(line.text, name, raw);
      line.text = std::string(name) + "=" + e.value;
      continue;
    }
    added.push_back({e.key + "=" + e.value, "\r\n"});
    // Found later under the key that the new line gives when it is read.
    if (EntryOf(added.back().text, name, raw)) index(lines_.size() + added.size() - 1);
  }
  if (added.empty()) return;
  // As InsertLine does for one line: the blank lines behind the section's
  // last line stay behind the new ones.
  std::string& run = lines_[last].end;
  size_t first_break = FirstBreakLength(run);
  added.back().end = "\r\n" + run.substr(first_break);
  run = first_break == 0 ? std::string("\r\n") : run.substr(0, first_break);
  std::vector<Line> merged;
  merged.reserve(lines_.size() + added.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    merged.push_back(std::move(lines_[i]));
    if (i == last)
      for (Line& line : added) merged.push_back(std::move(line));
  }
  lines_ = std::move(merged);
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

std::string ValueThatReadsAs(std::string_view value) {
  bool trims = !value.empty() && (rules::IsTrimmed(value.front()) || rules::IsTrimmed(value.back()));
  bool unquotes = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  if (!trims && !unquotes) return std::string(value);
  std::string quoted;
  quoted.append("\"").append(value).append("\"");
  return quoted;
}

void WriteProfileFile(const std::string& name, const ProfileText& text) {
  std::string path = rules::ProfilePath(name);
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
