#include "script/install_script.h"

#include "base/error.h"
#include "base/gbk.h"
#include "script/comma_text.h"
#include "script/integer_text.h"

namespace quill {

namespace {

template <typename T>
const T& At(const std::vector<T>& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) throw Error(msg::ListIndexOutOfBounds(index));
  return list[static_cast<size_t>(index)];
}

std::string_view NameOf(std::string_view entry) {
  size_t eq = entry.find('=');
  return eq == std::string_view::npos ? std::string_view() : entry.substr(0, eq);
}

int FindPath(const std::vector<std::string>& paths, std::string_view name) {
  for (size_t i = 0; i < paths.size(); ++i)
    if (gbk::SameText(NameOf(paths[i]), name)) return static_cast<int>(i);
  return -1;
}

// The items of one record line, handed out field by field in line order, so
// that a short line fails at its first missing item.
class LineItems {
 public:
  explicit LineItems(std::string_view value) : items_(SplitCommaText(value)) {}
  std::string Text() { return At(items_, next_++); }
  int32_t Int() { return ParseIntegerOrZero(At(items_, next_++)); }

 private:
  std::vector<std::string> items_;
  int next_ = 0;
};

}  // namespace

// ---- licence text ----

std::string InstallScript::licence_text() const {
  std::string text;
  for (const std::string& line : licence_) text.append(line).append("\r\n");
  return text;
}

void InstallScript::set_licence_text(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  licence_ = std::move(lines);
}

bool InstallScript::IsGroupFiltered(int32_t group) const {
  for (const std::string& item : SplitCommaText(group_filter_))
    if (ParseInteger(item) == group) return true;
  return false;
}

// ---- path macros ----

std::string InstallScript::GetPathValue(std::string_view name) const {
  int i = FindPath(paths_, name);
  if (i < 0) return {};
  const std::string& entry = paths_[static_cast<size_t>(i)];
  return entry.substr(entry.find('=') + 1);
}

void InstallScript::SetPathValue(std::string_view name, std::string_view value) {
  int i = FindPath(paths_, name);
  if (value.empty()) {
    if (i >= 0) paths_.erase(paths_.begin() + i);
    return;
  }
  std::string entry;
  entry.append(name).append("=").append(value);
  if (i >= 0)
    paths_[static_cast<size_t>(i)] = std::move(entry);
  else
    paths_.push_back(std::move(entry));
}

std::string InstallScript::PathName(int index) const { return std::string(NameOf(At(paths_, index))); }

const std::string& InstallScript::PathEntry(int index) const { return At(paths_, index); }

// ---- records ----

const FileRecord& InstallScript::file(int index) const { return At(files_, index); }
const LinkRecord& InstallScript::link(int index) const { return At(links_, index); }
const RegistryRecord& InstallScript::registry(int index) const { return At(registry_, index); }
const CommandRecord& InstallScript::command(int index) const { return At(commands_, index); }

FileRecord& InstallScript::mutable_file(int index) {
  At(files_, index);
  return files_[static_cast<size_t>(index)];
}

// ---- add operations ----

void InstallScript::AddPathEntry(std::string_view key, std::string_view value) {
  std::string entry;
  entry.append(key).append("=").append(value);
  paths_.push_back(std::move(entry));
}

void InstallScript::AddFileEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  FileRecord r;
  r.key = key;
  r.folder = items.Text();
  r.stored_name = items.Text();
  r.target_name = items.Text();
  r.stored_size = items.Int();
  r.file_size = items.Int();
  r.stored_md5 = items.Text();
  r.file_md5 = items.Text();
  r.reserved_text = items.Text();
  r.reserved_flag = items.Int();
  r.compressed = items.Int();
  r.group = items.Int();
  files_.push_back(std::move(r));
}

void InstallScript::AddLinkEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  LinkRecord r;
  r.key = key;
  r.folder = items.Text();
  r.link_kind = items.Int();
  r.target = items.Text();
  r.caption = items.Text();
  r.reserved_flag = items.Int();
  r.group = items.Int();
  links_.push_back(std::move(r));
}

void InstallScript::AddRegistryEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  RegistryRecord r;
  r.key = key;
  r.root_key = items.Text();
  r.sub_key = items.Text();
  r.value_name = items.Text();
  r.value_kind = items.Int();
  r.data = items.Text();
  registry_.push_back(std::move(r));
}

void InstallScript::AddCommandEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  CommandRecord r;
  r.key = key;
  r.command = items.Text();
  r.file_name = items.Text();
  r.parameters = items.Text();
  r.reserved_text = items.Text();
  r.wait = items.Int();
  r.phase = items.Int();
  commands_.push_back(std::move(r));
}

}  // namespace quill
