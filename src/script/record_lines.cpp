// The script line of each record kind, as saving writes it. Apart from the
// model (install_script.cpp), so that the installer stub, which never saves,
// carries none of it.
#include "base/error.h"
#include "script/install_script.h"

namespace quill {

namespace {

template <typename T>
const T* FindByKey(const std::vector<T>& list, std::string_view key) {
  for (const T& record : list)
    if (record.Key == key) return &record;
  return nullptr;
}

// True when a bare item would not read back as one item: a blank, a control
// character or a comma ends it. (A leading double quote would open a quoted
// item; no line can carry that field either way.)
bool NeedsQuotes(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= 1 && u <= 32) || c == ',') return true;
  }
  return false;
}

// Joins items with single commas; quoted items go between double quotes with
// nothing inside escaped, as the saved scripts of packages are written.
class LineWriter {
 public:
  // A text field of the bare kind: quoted only when it must be, so that a
  // folder "%PDEST%\Help Files" or a command with a blank reads back whole.
  LineWriter& Bare(std::string_view text) {
    if (NeedsQuotes(text)) return Quoted(text);
    Separate();
    line_.append(text);
    return *this;
  }
  LineWriter& Quoted(std::string_view text) {
    Separate();
    line_.push_back('"');
    line_.append(text);
    line_.push_back('"');
    return *this;
  }
  LineWriter& Int(int32_t value) { return Bare(IntToStr(value)); }
  // A value that begins and ends with a double quote loses both when it is
  // read (a registry line whose RootKey needed quotes): a comma behind the
  // last item, which adds no item, keeps them.
  std::string Take() {
    if (line_.size() >= 2 && line_.front() == '"' && line_.back() == '"') line_.push_back(',');
    return std::move(line_);
  }

 private:
  void Separate() {
    if (started_) line_.push_back(',');
    started_ = true;
  }
  std::string line_;
  bool started_ = false;
};

}  // namespace

std::string RecordLine(const TKPInstallFileRecord& r) {
  return LineWriter()
      .Bare(r.Folder)
      .Quoted(r.StoredName)
      .Quoted(r.TargetName)
      .Int(r.StoredSize)
      .Int(r.FileSize)
      .Bare(r.StoredMD5)
      .Bare(r.FileMD5)
      .Bare(r.ReservedText)
      .Int(r.ReservedFlag)
      .Int(r.Compressed)
      .Int(r.Group)
      .Take();
}

std::string RecordLine(const TKPInstallShortCutRecord& r) {
  return LineWriter()
      .Quoted(r.Folder)
      .Int(r.LinkKind)
      .Bare(r.Target)
      .Quoted(r.Caption)
      .Int(r.ReservedFlag)
      .Int(r.Group)
      .Take();
}

std::string RecordLine(const TKPRegistryRecord& r) {
  return LineWriter()
      .Bare(r.RootKey)
      .Quoted(r.SubKey)
      .Quoted(r.ValueName)
      .Int(r.ValueKind)
      .Quoted(r.Data)
      .Take();
}

std::string RecordLine(const TKPShellExecuteRecord& r) {
  return LineWriter()
      .Bare(r.Command)
      .Bare(r.FileName)
      .Bare(r.Parameters)
      .Bare(r.ReservedText)
      .Int(r.Wait)
      .Int(r.Phase)
      .Take();
}

namespace {

template <typename T>
std::string LineOfKey(const std::vector<T>& list, std::string_view key) {
  const T* r = FindByKey(list, key);
  return r ? RecordLine(*r) : std::string();
}

}  // namespace

std::string TKPInstallerScriptFile::FileLine(std::string_view key) const { return LineOfKey(files_, key); }
std::string TKPInstallerScriptFile::ShortCutLine(std::string_view key) const { return LineOfKey(shortcuts_, key); }
std::string TKPInstallerScriptFile::RegistryLine(std::string_view key) const { return LineOfKey(registry_, key); }
std::string TKPInstallerScriptFile::ShellExecuteLine(std::string_view key) const {
  return LineOfKey(commands_, key);
}

}  // namespace quill
