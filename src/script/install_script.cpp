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
  int32_t Int() { return TextToInt(At(items_, next_++)); }

 private:
  std::vector<std::string> items_;
  int next_ = 0;
};

}  // namespace

// ---- licence text ----

std::string TKPInstallerScriptFile::LegalText() const {
  std::string text;
  for (const std::string& line : legal_) text.append(line).append("\r\n");
  return text;
}

void TKPInstallerScriptFile::SetLegalText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  legal_ = std::move(lines);
}

bool TKPInstallerScriptFile::IsGroupFiltered(int32_t group) const {
  for (const std::string& item : SplitCommaText(copy_filter_))
    if (StrToInt(item) == group) return true;
  return false;
}

// ---- path macros ----

std::string TKPInstallerScriptFile::GetPathValue(std::string_view name) const {
  int i = FindPath(paths_, name);
  if (i < 0) return {};
  const std::string& entry = paths_[static_cast<size_t>(i)];
  return entry.substr(entry.find('=') + 1);
}

void TKPInstallerScriptFile::SetPathValue(std::string_view name, std::string_view value) {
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

std::string TKPInstallerScriptFile::PathName(int index) const { return std::string(NameOf(At(paths_, index))); }

const std::string& TKPInstallerScriptFile::PathEntry(int index) const { return At(paths_, index); }

// ---- records ----

const TKPInstallFileRecord& TKPInstallerScriptFile::File(int index) const { return At(files_, index); }
const TKPInstallShortCutRecord& TKPInstallerScriptFile::ShortCut(int index) const { return At(shortcuts_, index); }
const TKPRegistryRecord& TKPInstallerScriptFile::Registry(int index) const { return At(registry_, index); }
const TKPShellExecuteRecord& TKPInstallerScriptFile::ShellExecute(int index) const { return At(commands_, index); }

TKPInstallFileRecord& TKPInstallerScriptFile::MutableFile(int index) {
  At(files_, index);
  return files_[static_cast<size_t>(index)];
}

// ---- add operations ----

void TKPInstallerScriptFile::AddPathEntry(std::string_view key, std::string_view value) {
  std::string entry;
  entry.append(key).append("=").append(value);
  paths_.push_back(std::move(entry));
}

void TKPInstallerScriptFile::AddFileEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  TKPInstallFileRecord r;
  r.Key = key;
  r.Folder = items.Text();
  r.StoredName = items.Text();
  r.TargetName = items.Text();
  r.StoredSize = items.Int();
  r.FileSize = items.Int();
  r.StoredMD5 = items.Text();
  r.FileMD5 = items.Text();
  r.ReservedText = items.Text();
  r.ReservedFlag = items.Int();
  r.Compressed = items.Int();
  r.Group = items.Int();
  files_.push_back(std::move(r));
}

void TKPInstallerScriptFile::AddShortCutEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  TKPInstallShortCutRecord r;
  r.Key = key;
  r.Folder = items.Text();
  r.LinkKind = items.Int();
  r.Target = items.Text();
  r.Caption = items.Text();
  r.ReservedFlag = items.Int();
  r.Group = items.Int();
  shortcuts_.push_back(std::move(r));
}

void TKPInstallerScriptFile::AddRegistryEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  TKPRegistryRecord r;
  r.Key = key;
  r.RootKey = items.Text();
  r.SubKey = items.Text();
  r.ValueName = items.Text();
  r.ValueKind = items.Int();
  r.Data = items.Text();
  registry_.push_back(std::move(r));
}

void TKPInstallerScriptFile::AddShellExecuteEntry(std::string_view key, std::string_view value) {
  LineItems items(value);
  TKPShellExecuteRecord r;
  r.Key = key;
  r.Command = items.Text();
  r.FileName = items.Text();
  r.Parameters = items.Text();
  r.ReservedText = items.Text();
  r.Wait = items.Int();
  r.Phase = items.Int();
  commands_.push_back(std::move(r));
}

}  // namespace quill
