#include "pack_checks.h"

#include <fmt/core.h>

#include <climits>
#include <map>
#include <utility>

#include "base/error.h"
#include "base/stream.h"
#include "cli_common.h"
#include "script/comma_text.h"
#include "script/profile_text.h"

namespace quill::cli {

namespace {

// A record's fields after Key, by name, integers in decimal.
using Fields = std::vector<std::pair<const char*, std::string>>;

Fields FieldsOf(const TKPInstallFileRecord& r) {
  return {{"Folder", r.Folder},
          {"StoredName", r.StoredName},
          {"TargetName", r.TargetName},
          {"StoredSize", IntToStr(r.StoredSize)},
          {"FileSize", IntToStr(r.FileSize)},
          {"StoredMD5", r.StoredMD5},
          {"FileMD5", r.FileMD5},
          {"ReservedText", r.ReservedText},
          {"ReservedFlag", IntToStr(r.ReservedFlag)},
          {"Compressed", IntToStr(r.Compressed)},
          {"Group", IntToStr(r.Group)}};
}

Fields FieldsOf(const TKPInstallShortCutRecord& r) {
  return {{"Folder", r.Folder},   {"LinkKind", IntToStr(r.LinkKind)},         {"Target", r.Target},
          {"Caption", r.Caption}, {"ReservedFlag", IntToStr(r.ReservedFlag)}, {"Group", IntToStr(r.Group)}};
}

Fields FieldsOf(const TKPRegistryRecord& r) {
  return {{"RootKey", r.RootKey},
          {"SubKey", r.SubKey},
          {"ValueName", r.ValueName},
          {"ValueKind", IntToStr(r.ValueKind)},
          {"Data", r.Data}};
}

Fields FieldsOf(const TKPShellExecuteRecord& r) {
  return {{"Command", r.Command},           {"FileName", r.FileName},   {"Parameters", r.Parameters},
          {"ReservedText", r.ReservedText}, {"Wait", IntToStr(r.Wait)}, {"Phase", IntToStr(r.Phase)}};
}

// Calls f(section name, record list) for the four record kinds.
template <class F>
void ForEachRecordList(const TKPInstallerScriptFile& s, F&& f) {
  f("Files", s.Files());
  f("ShortCuts", s.ShortCuts());
  f("Registry", s.RegistryRecords());
  f("ShellExecute", s.ShellExecutes());
}

// The number of fields behind Key of each record kind, by section.
size_t FieldCount(std::string_view section) {
  static const std::map<std::string_view, size_t> counts{
      {"Files", 11}, {"ShortCuts", 6}, {"Registry", 5}, {"ShellExecute", 6}};
  auto found = counts.find(section);
  return found == counts.end() ? 0 : found->second;
}

std::string TooLong(const std::string& key, const char* what, size_t size) {
  return fmt::format("{}: the {} is {} bytes; an installer reads {}", key, what, Grouped(static_cast<int64_t>(size)),
                     Grouped(profile::kMaxValueBytes));
}

std::string Quoted(const std::string& gbk) { return "\"" + gbk + "\""; }

}  // namespace

void CheckSetupText(const std::string& gbk_text, std::vector<std::string>& warnings) {
  profile::ProfileText text(gbk_text);
  for (const char* section : {"LegalText", "Paths", "Files", "ShortCuts", "Registry", "ShellExecute"}) {
    const size_t fields = FieldCount(section);
    const char* what = fields ? "record" : section[0] == 'L' ? "licence line" : "value";
    for (const profile::Entry& e : text.ReadSection(section, SIZE_MAX)) {
      if (e.value.size() > profile::kMaxValueBytes) throw Error(TooLong(e.key, what, e.value.size()));
      if (fields == 0) continue;
      size_t items = 0;
      try {
        items = SplitCommaText(e.value).size();
      } catch (const Error&) {
        continue;  // loading the script reports the line itself
      }
      if (items > fields)
        warnings.push_back(fmt::format("{} {}: the line has {} items, but a record of [{}] has {} fields; a field "
                                       "that holds a blank or a comma belongs in double quotes",
                                       section, ToUtf8(e.key), items, section, fields));
    }
  }
}

void CheckRecords(const TKPInstallerScriptFile& script) {
  ForEachRecordList(script, [](const char* section, const auto& records) {
    profile::KeyIndex seen(true);  // keys as an installer matches them
    for (size_t i = 0; i < records.size(); ++i) {
      const auto& r = records[i];
      size_t first = seen.Find(r.Key);
      if (first != std::string_view::npos)
        throw Error(fmt::format("[{}] holds two records of the key {}{}: an installer reads every line of a key "
                                "as the first one (keys do not tell letter case apart)",
                                section, r.Key, records[first].Key == r.Key ? "" : " (" + records[first].Key + ")"));
      seen.Add(r.Key, i);
      for (const auto& [field, text] : FieldsOf(r))
        if (text.find('"') != std::string::npos)
          throw Error(fmt::format("{}: the field {} holds a double quote, which no record line can carry: {}",
                                  r.Key, field, Quoted(text)));
    }
  });
}

void CheckLineLengths(const TKPInstallerScriptFile& script) {
  ForEachRecordList(script, [](const char*, const auto& records) {
    for (const auto& r : records) {
      std::string line = RecordLine(r);
      if (line.size() > profile::kMaxValueBytes) throw Error(TooLong(r.Key, "record", line.size()));
    }
  });
}

void CheckReadsBack(const TKPInstallerScriptFile& script, const std::string& member) {
  TKPInstallerScriptFile back;
  MemoryStream stream(member);
  back.LoadFromStream(stream, true);
  auto fail = [](const std::string& what) {
    throw Error("The script written into the installer does not read back as meant: " + what);
  };
  if (back.LegalLines() != script.LegalLines()) fail("the licence text differs");
  // Path entries as the installer looks them up: by name, the first wins.
  auto compare_paths = [&](const TKPInstallerScriptFile& names) {
    for (int i = 0; i < names.PathCount(); ++i) {
      std::string name = names.PathName(i);
      if (script.GetPathValue(name) != back.GetPathValue(name))
        fail(fmt::format("[Paths] {}: {} was meant, {} reads back", name, Quoted(script.GetPathValue(name)),
                         Quoted(back.GetPathValue(name))));
    }
  };
  compare_paths(script);
  compare_paths(back);
  auto compare = [&](const char* section, const auto& meant, const auto& read) {
    for (size_t i = 0; i < meant.size(); ++i) {
      if (i >= read.size()) fail(fmt::format("[{}] {} is missing", section, meant[i].Key));
      if (meant[i] == read[i]) continue;
      if (meant[i].Key != read[i].Key)
        fail(fmt::format("[{}] {} reads back as {}", section, meant[i].Key, read[i].Key));
      Fields m = FieldsOf(meant[i]), r = FieldsOf(read[i]);
      for (size_t f = 0; f < m.size(); ++f)
        if (m[f].second != r[f].second)
          fail(fmt::format("[{}] {}: the field {} was meant to be {}, but reads back as {}", section, meant[i].Key,
                           m[f].first, Quoted(m[f].second), Quoted(r[f].second)));
    }
    if (read.size() > meant.size()) fail(fmt::format("[{}] {} was never meant", section, read[meant.size()].Key));
  };
  compare("Files", script.Files(), back.Files());
  compare("ShortCuts", script.ShortCuts(), back.ShortCuts());
  compare("Registry", script.RegistryRecords(), back.RegistryRecords());
  compare("ShellExecute", script.ShellExecutes(), back.ShellExecutes());
}

}  // namespace quill::cli
