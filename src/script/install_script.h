// The install script in memory (unit rqInstUtils): the licence text, the path
// macros and four ordered lists of records, reached by 0-based index.
// Its text form: the load operations in script_text.cpp, the save operations
// in script_save.cpp, the record lines in record_lines.cpp; ExpandPathMacros
// and ResolveFileMacro in path_macros.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace quill {

// One packaged file. Script line: Folder,"StoredName","TargetName",StoredSize,
// FileSize,StoredMD5,FileMD5,ReservedText,ReservedFlag,Compressed,Group
struct TKPInstallFileRecord {
  std::string Key;
  std::string Folder;
  std::string StoredName;
  std::string TargetName;
  int32_t StoredSize = 0;
  int32_t FileSize = 0;
  std::string StoredMD5;
  std::string FileMD5;
  std::string ReservedText;
  int32_t ReservedFlag = 0;
  int32_t Compressed = 0;
  int32_t Group = 0;

  bool operator==(const TKPInstallFileRecord&) const = default;
};

// One shell link. Script line: "Folder",LinkKind,Target,"Caption",ReservedFlag,Group
struct TKPInstallShortCutRecord {
  std::string Key;
  std::string Folder;
  int32_t LinkKind = 0;
  std::string Target;
  std::string Caption;
  int32_t ReservedFlag = 0;
  int32_t Group = 0;

  bool operator==(const TKPInstallShortCutRecord&) const = default;
};

// One registry value. Script line: RootKey,"SubKey","ValueName",ValueKind,"Data"
struct TKPRegistryRecord {
  std::string Key;
  std::string RootKey;
  std::string SubKey;
  std::string ValueName;
  int32_t ValueKind = 0;
  std::string Data;

  bool operator==(const TKPRegistryRecord&) const = default;
};

// One command. Script line (no field always quoted): Command,FileName,Parameters,ReservedText,Wait,Phase
struct TKPShellExecuteRecord {
  std::string Key;
  std::string Command;
  std::string FileName;
  std::string Parameters;
  std::string ReservedText;
  int32_t Wait = 0;
  int32_t Phase = 0;

  bool operator==(const TKPShellExecuteRecord&) const = default;
};

class TKPInstallerScriptFile {
 public:
  TKPInstallerScriptFile() = default;
  TKPInstallerScriptFile(const TKPInstallerScriptFile&) = delete;
  TKPInstallerScriptFile& operator=(const TKPInstallerScriptFile&) = delete;

  // ---- counts and properties ----
  int PathCount() const { return static_cast<int>(paths_.size()); }
  int FileCount() const { return static_cast<int>(files_.size()); }
  int ShortCutCount() const { return static_cast<int>(shortcuts_.size()); }
  int RegistryCount() const { return static_cast<int>(registry_.size()); }
  int ShellExecuteCount() const { return static_cast<int>(commands_.size()); }

  // Every line followed by CR LF.
  std::string LegalText() const;
  // Splits at CR LF, lone CR and lone LF; a final break adds no empty line.
  void SetLegalText(std::string_view text);
  const std::vector<std::string>& LegalLines() const { return legal_; }
  const std::vector<TKPInstallFileRecord>& Files() const { return files_; }
  const std::vector<TKPInstallShortCutRecord>& ShortCuts() const { return shortcuts_; }
  const std::vector<TKPRegistryRecord>& RegistryRecords() const { return registry_; }
  const std::vector<TKPShellExecuteRecord>& ShellExecutes() const { return commands_; }

  const std::string& CopyFilter() const { return copy_filter_; }
  void SetCopyFilter(std::string filter) { copy_filter_ = std::move(filter); }
  // True when CopyFilter lists the group; raises "'%s' is not a valid integer
  // value" for an item that is reached before a match and is no integer.
  bool IsGroupFiltered(int32_t group) const;

  // ---- path macros ----
  // Value of the first entry whose name equals name without regard to case.
  std::string GetPathValue(std::string_view name) const;
  // Non-empty value: replaces the first match in place (name as passed) or
  // appends. Empty value: removes the first match.
  void SetPathValue(std::string_view name, std::string_view value);
  // The text of entry index up to its first '='.
  std::string PathName(int index) const;
  // The whole entry text, name "=" value.
  const std::string& PathEntry(int index) const;

  // ---- records by index; "List index out of bounds (%d)" outside 0..count-1 ----
  const TKPInstallFileRecord& File(int index) const;
  const TKPInstallShortCutRecord& ShortCut(int index) const;
  const TKPRegistryRecord& Registry(int index) const;
  const TKPShellExecuteRecord& ShellExecute(int index) const;
  TKPInstallFileRecord& MutableFile(int index);  // the packer fills in sizes and digests

  // The script line (value part) of the first record whose Key equals key
  // exactly, formatted for saving (RecordLine); "" when there is none.
  std::string FileLine(std::string_view key) const;
  std::string ShortCutLine(std::string_view key) const;
  std::string RegistryLine(std::string_view key) const;
  std::string ShellExecuteLine(std::string_view key) const;

  // ---- the add operations of loading; a record is appended only when its
  // whole line has been read ----
  void AddLegalLine(std::string line) { legal_.push_back(std::move(line)); }
  void AddPathEntry(std::string_view key, std::string_view value);
  void AddFileEntry(std::string_view key, std::string_view value);
  void AddShortCutEntry(std::string_view key, std::string_view value);
  void AddRegistryEntry(std::string_view key, std::string_view value);
  void AddShellExecuteEntry(std::string_view key, std::string_view value);

  // ---- macros (path_macros.cpp) ----
  std::string ExpandPathMacros(std::string_view text) const;
  std::string ResolveFileMacro(std::string_view text) const;

  // ---- text form (script_text.cpp) ----
  void SaveToTextStream(Stream& stream) const;
  void SaveToTextFile(const std::string& name) const;
  void LoadFromTextStream(Stream& stream);
  void LoadFromTextFile(const std::string& name);
  void LoadFromFile(const std::string& name, bool compressed);
  void LoadFromStream(Stream& stream, bool compressed);
  void SaveToStream(Stream& stream, bool compressed) const;
  void SaveToFile(const std::string& name, bool compressed) const;

 private:
  std::vector<std::string> legal_;
  std::vector<std::string> paths_;  // name "=" value
  std::vector<TKPInstallFileRecord> files_;
  std::vector<TKPInstallShortCutRecord> shortcuts_;
  std::vector<TKPRegistryRecord> registry_;
  std::vector<TKPShellExecuteRecord> commands_;
  std::string copy_filter_;
};

// True when text is exactly one of the six system macro names.
bool IsSystemMacro(std::string_view text);

// A record's script line (the value of its entry): its fields after Key as a
// comma text, integers in decimal. The fields that the line layouts above
// quote are always quoted; any other text field is quoted when it holds a
// blank, a control character or a comma, which would otherwise split it when
// the line is read. Nothing inside quotes is doubled, so a field holding a
// double quote does not survive (the packer refuses such a field).
std::string RecordLine(const TKPInstallFileRecord& r);
std::string RecordLine(const TKPInstallShortCutRecord& r);
std::string RecordLine(const TKPRegistryRecord& r);
std::string RecordLine(const TKPShellExecuteRecord& r);

}  // namespace quill
