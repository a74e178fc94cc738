// The text form of an install script: the four save operations.
#include <memory>

#include "base/error.h"
#include "format/gzip_member.h"
#include "platform/platform.h"
#include "script/install_script.h"
#include "script/profile_text.h"
#include "script/script_text_parts.h"

namespace quill {

using namespace script_text;

namespace {

// The entries of a record section as SaveToTextFile writes them: every
// record's Key with the line of the first record of exactly that Key.
std::vector<profile::Entry> RecordEntries(std::vector<profile::Entry> lines) {
  profile::KeyIndex first(false);
  for (size_t i = 0; i < lines.size(); ++i) {
    first.Add(lines[i].key, i);
    size_t f = first.Find(lines[i].key);
    if (f != i) lines[i].value = lines[f].value;
  }
  return lines;
}

template <typename T>
std::vector<profile::Entry> RecordEntries(const std::vector<T>& records) {
  std::vector<profile::Entry> lines;
  for (const T& r : records) lines.push_back({r.key, RecordLine(r)});
  return RecordEntries(std::move(lines));
}

}  // namespace

void InstallScript::SaveTextFile(const std::string& name) const {
  profile::ProfileText text = profile::ReadProfileFile(name);
  // A licence line or path value with blanks at its ends, or in quotes, is
  // written in quotes so that it reads back as it is (an indented line).
  std::vector<profile::Entry> entries;
  for (size_t i = 0; i < licence_.size(); ++i)
    entries.push_back({"LT" + IntToStr(static_cast<long long>(i)), profile::ValueThatReadsAs(licence_[i])});
  text.WriteStrings(kLegalText, entries);
  // Entries of equal names or keys come out once, with the first one's value.
  entries.clear();
  for (int i = 0; i < path_count(); ++i) {
    std::string key = PathName(i);
    entries.push_back({key, profile::ValueThatReadsAs(GetPathValue(key))});
  }
  text.WriteStrings(kFolders, entries);
  text.WriteStrings(kFiles, RecordEntries(files_));
  text.WriteStrings(kShortCuts, RecordEntries(links_));
  text.WriteStrings(kRegistry, RecordEntries(registry_));
  text.WriteStrings(kShellExecute, RecordEntries(commands_));
  if (!language_.empty()) text.WriteStrings(kOptions, {{kLanguage, language_}});
  profile::WriteProfileFile(name, text);
}

void InstallScript::SaveText(Stream& stream) const {
  TempScriptFile temp;
  SaveTextFile(temp.name());
  std::unique_ptr<Stream> in = platform::OpenFileShared(temp.name());
  stream.CopyFrom(*in, in->Size());
}

void InstallScript::Save(Stream& stream, bool compressed) const {
  if (!compressed) {
    SaveText(stream);
    return;
  }
  TempScriptFile temp;
  SaveTextFile(temp.name());
  std::unique_ptr<Stream> in = platform::OpenFileShared(temp.name());
  gzip::WriteMember(*in, stream);
}

void InstallScript::SaveFile(const std::string& name, bool compressed) const {
  if (!compressed) {
    SaveTextFile(name);
    return;
  }
  TempScriptFile temp;
  SaveTextFile(temp.name());
  std::unique_ptr<Stream> in = platform::OpenFileShared(temp.name());
  if (platform::FileExists(name)) platform::DeleteFile(name);
  std::unique_ptr<Stream> out = platform::CreateFileExclusive(name);
  gzip::WriteMember(*in, *out);
}

}  // namespace quill
