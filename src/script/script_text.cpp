// The text form of an install script and its eight load and save operations.
// Every stream operation passes through a temporary script file, as the
// profile layer works on named files.
#include <memory>

#include "base/error.h"
#include "format/gzip_member.h"
#include "platform/platform.h"
#include "script/folders.h"
#include "script/install_script.h"
#include "script/profile_text.h"

namespace quill {

namespace {

constexpr char kLegalText[] = "LegalText";
constexpr char kPaths[] = "Paths";
constexpr char kFiles[] = "Files";
constexpr char kShortCuts[] = "ShortCuts";
constexpr char kRegistry[] = "Registry";
constexpr char kShellExecute[] = "ShellExecute";

// A fresh temporary script file name, with any file of that name removed.
// The file is deleted again when the operation ends, also when it fails, so
// failed loads do not pile up files in the temporary folder.
class TempScriptFile {
 public:
  TempScriptFile() : name_(MakeTempFileName(GetTempDir(), "~OLH", 0)) {
    if (!name_.empty() && platform::FileExists(name_)) platform::DeleteFile(name_);
  }
  ~TempScriptFile() {
    if (!name_.empty()) platform::DeleteFile(name_);
  }
  TempScriptFile(const TempScriptFile&) = delete;
  TempScriptFile& operator=(const TempScriptFile&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace

void TKPInstallerScriptFile::LoadFromTextFile(const std::string& name) {
  const profile::ProfileText text = profile::ReadProfileFile(name);
  // Licence lines come in file order; their key names are never looked at.
  for (const std::string& key : text.ReadKeys(kLegalText)) AddLegalLine(text.ReadString(kLegalText, key));

  using AddEntry = void (TKPInstallerScriptFile::*)(std::string_view, std::string_view);
  static constexpr struct {
    const char* section;
    AddEntry add;
  } kSections[] = {
      {kPaths, &TKPInstallerScriptFile::AddPathEntry},
      {kFiles, &TKPInstallerScriptFile::AddFileEntry},
      {kShortCuts, &TKPInstallerScriptFile::AddShortCutEntry},
      {kRegistry, &TKPInstallerScriptFile::AddRegistryEntry},
      {kShellExecute, &TKPInstallerScriptFile::AddShellExecuteEntry},
  };
  for (const auto& s : kSections)
    for (const std::string& key : text.ReadKeys(s.section)) (this->*s.add)(key, text.ReadString(s.section, key));
}

void TKPInstallerScriptFile::SaveToTextFile(const std::string& name) const {
  profile::ProfileText text = profile::ReadProfileFile(name);
  for (size_t i = 0; i < legal_.size(); ++i)
    text.WriteString(kLegalText, "LT" + IntToStr(static_cast<long long>(i)), legal_[i]);
  // Entries of equal names or keys come out once, with the first one's value.
  for (int i = 0; i < PathCount(); ++i) {
    std::string key = PathName(i);
    text.WriteString(kPaths, key, GetPathValue(key));
  }
  for (const auto& r : files_) text.WriteString(kFiles, r.Key, FileLine(r.Key));
  for (const auto& r : shortcuts_) text.WriteString(kShortCuts, r.Key, ShortCutLine(r.Key));
  for (const auto& r : registry_) text.WriteString(kRegistry, r.Key, RegistryLine(r.Key));
  for (const auto& r : commands_) text.WriteString(kShellExecute, r.Key, ShellExecuteLine(r.Key));
  profile::WriteProfileFile(name, text);
}

void TKPInstallerScriptFile::SaveToTextStream(Stream& stream) const {
  TempScriptFile temp;
  SaveToTextFile(temp.name());
  std::unique_ptr<Stream> in = platform::OpenFileShared(temp.name());
  stream.CopyFrom(*in, in->Size());
}

void TKPInstallerScriptFile::LoadFromTextStream(Stream& stream) {
  TempScriptFile temp;
  {
    std::unique_ptr<Stream> out = platform::CreateFileExclusive(temp.name());
    // As many bytes as the stream's size, from where it stands: a stream that
    // is not at its start comes up short and fails with "Stream read error".
    out->CopyFrom(stream, stream.Size());
  }
  LoadFromTextFile(temp.name());
}

void TKPInstallerScriptFile::LoadFromStream(Stream& stream, bool compressed) {
  if (!compressed) {
    LoadFromTextStream(stream);
    return;
  }
  TempScriptFile temp;
  {
    std::unique_ptr<Stream> out = platform::CreateFileExclusive(temp.name());
    gzip::ReadMember(stream, *out);
  }
  LoadFromTextFile(temp.name());
}

void TKPInstallerScriptFile::SaveToStream(Stream& stream, bool compressed) const {
  if (!compressed) {
    SaveToTextStream(stream);
    return;
  }
  TempScriptFile temp;
  SaveToTextFile(temp.name());
  std::unique_ptr<Stream> in = platform::OpenFileShared(temp.name());
  gzip::WriteMember(*in, stream);
}

void TKPInstallerScriptFile::LoadFromFile(const std::string& name, bool compressed) {
  std::unique_ptr<Stream> file = platform::OpenFileShared(name);
  LoadFromStream(*file, compressed);
}

void TKPInstallerScriptFile::SaveToFile(const std::string& name, bool compressed) const {
  if (!compressed) {
    SaveToTextFile(name);
    return;
  }
  TempScriptFile temp;
  SaveToTextFile(temp.name());
  std::unique_ptr<Stream> in = platform::OpenFileShared(temp.name());
  if (platform::FileExists(name)) platform::DeleteFile(name);
  std::unique_ptr<Stream> out = platform::CreateFileExclusive(name);
  gzip::WriteMember(*in, *out);
}

}  // namespace quill
