// Reading a profile text: its lines, the keys and values of a section, and
// the text of a profile file.
#include "script/profile_text.h"

#include <cstdint>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/platform.h"
#include "script/profile_text_rules.h"

namespace quill::profile {

using rules::EntryOf;
using rules::HeaderName;

namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string ValueAsRead(std::string_view raw, size_t max_value = kMaxValueBytes) {
  std::string_view v = rules::Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  if (v.size() > max_value) {
    size_t keep = 0;
    while (keep < v.size() && keep + gbk::CharLength(v, keep) <= max_value) keep += gbk::CharLength(v, keep);
    v = v.substr(0, keep);
  }
  return std::string(v);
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
  std::string_view name, raw;
  for (size_t i = header + 1; i < end; ++i)
    if (EntryOf(lines_[i].text, name, raw)) keys.emplace_back(name);
  return keys;
}

std::vector<Entry> ProfileText::ReadSection(std::string_view section, size_t max_value) const {
  std::vector<Entry> entries;
  size_t end = 0;
  size_t header = FindSection(section, end);
  if (header == std::string_view::npos) return entries;
  std::vector<std::string_view> raws;
  std::string_view name, raw;
  for (size_t i = header + 1; i < end; ++i) {
    if (!EntryOf(lines_[i].text, name, raw)) continue;
    entries.push_back({std::string(name), std::string()});
    raws.push_back(raw);
  }
  // Every line of a key reads as the key's first line.
  KeyIndex first(true);
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t j = first.Find(entries[i].key);
    if (j == std::string_view::npos) {
      entries[i].value = ValueAsRead(raws[i], max_value);
      first.Add(entries[i].key, i);
    } else {
      entries[i].value = entries[j].value;
    }
  }
  return entries;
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

size_t KeyIndex::Bucket(std::string_view name) const {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (fold_ && u >= 'a' && u <= 'z') u -= 32;
    hash = (hash ^ u) * 16777619u;
  }
  return hash & (buckets_.size() - 1);
}

size_t KeyIndex::Find(std::string_view name) const {
  if (buckets_.empty()) return std::string_view::npos;
  for (size_t s = buckets_[Bucket(name)]; s != std::string_view::npos; s = slots_[s].next) {
    std::string_view other = slots_[s].name;
    if (fold_ ? gbk::SameTextAscii(other, name) : other == name) return slots_[s].value;
  }
  return std::string_view::npos;
}

void KeyIndex::Add(std::string_view name, size_t value) {
  if (Find(name) != std::string_view::npos) return;
  slots_.push_back({name, value, std::string_view::npos});
  if (slots_.size() > buckets_.size()) {
    // Twice the slots in buckets (a power of two): chains stay short.
    buckets_.assign(buckets_.empty() ? 64 : buckets_.size() * 2, std::string_view::npos);
    for (size_t s = 0; s < slots_.size(); ++s) {
      size_t& head = buckets_[Bucket(slots_[s].name)];
      slots_[s].next = head;
      head = s;
    }
    return;
  }
  size_t& head = buckets_[Bucket(name)];
  slots_.back().next = head;
  head = slots_.size() - 1;
}

ProfileText ReadProfileFile(const std::string& name) {
  std::string path = rules::ProfilePath(name);
  if (path.empty() || !platform::FileExists(path)) return ProfileText();
  std::unique_ptr<Stream> file = platform::OpenFileShared(path);
  std::string bytes(static_cast<size_t>(file->Size()), '\0');
  file->ReadBuffer(bytes.data(), bytes.size());
  return ProfileText(bytes);
}

}  // namespace quill::profile
