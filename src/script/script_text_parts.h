// What loading a script's text form (script_text.cpp) and saving it
// (script_save.cpp) share: the section names and the temporary script file
// that every stream operation passes through. Separate files, so that the
// installer stub, which only loads, carries no saving code.
#pragma once

#include <string>

#include "platform/platform.h"
#include "script/folders.h"

namespace quill::script_text {

inline constexpr char kLegalText[] = "LegalText";
inline constexpr char kFolders[] = "Paths";
inline constexpr char kFiles[] = "Files";
inline constexpr char kShortCuts[] = "ShortCuts";
inline constexpr char kRegistry[] = "Registry";
inline constexpr char kShellExecute[] = "ShellExecute";
// The installer's own settings, beyond the records: Language=zh|en.
inline constexpr char kOptions[] = "Options";
inline constexpr char kLanguage[] = "Language";

// A fresh temporary script file name, with any file of that name removed.
// The file is deleted again when the operation ends, also when it fails, so
// failed loads do not pile up files in the temporary folder.
class TempScriptFile {
 public:
  TempScriptFile() : name_(NewTempFile(TempFolder(), "~OLH", 0)) {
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

}  // namespace quill::script_text
