// System macros, the folders that give them their values, temporary names and
// the Start-menu program folders (unit rqCommonFuncs).
//
// The folder functions ask the platform afresh on every call. The platform
// hands back whole paths of any length, and they are returned whole: cutting
// one at the 260 characters of a Windows buffer would only make a wrong path.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"
#include "script/rq_common_funcs.h"

namespace quill {

namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Compiled for each call: nothing is shared between the user-interface thread
// and the install worker, and scripts hold only tens of macros.
// Without UTF mode \w is ASCII letters, digits and '_'; a GBK byte is never a
// word character, and '%' is never a GBK trail byte, so a match always lies
// on character boundaries.
std::unique_ptr<pcre2_code, CodeFree> CompileMacroPattern() {
  static constexpr unsigned char kPattern[] = "%\\w+%";
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(kPattern, PCRE2_ZERO_TERMINATED, 0, &error_code,
                                   &error_offset, nullptr);
  if (code == nullptr) throw Error("Cannot compile the macro pattern");
  return std::unique_ptr<pcre2_code, CodeFree>(code);
}

}  // namespace

bool FindFirstMacro(std::string_view text, size_t& pos, size_t& len) {
  auto code = CompileMacroPattern();
  std::unique_ptr<pcre2_match_data, MatchDataFree> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!match) throw Error("Out of memory");
  // An empty view may carry a null pointer, which pcre2 refuses even for length 0.
  static constexpr unsigned char kEmpty[] = "";
  const auto* subject = text.empty() ? kEmpty : reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = pcre2_match(code.get(), subject, text.size(), 0, 0, match.get(), nullptr);
  if (rc < 0) return false;  // PCRE2_ERROR_NOMATCH, or a limit that a short text never reaches
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  pos = ovector[0];
  len = ovector[1] - ovector[0];
  return true;
}

std::string ReplaceAll(std::string_view text, std::string_view macro, std::string_view value) {
  if (macro.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(macro); at != std::string_view::npos; at = text.find(macro, from)) {
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + macro.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string GetSystemMacroValue(std::string_view macro) {
  if (macro == "%PROGRAMFILES%") return GetProgramFilesDir();
  if (macro == "%WINDOWS%") return GetWindowsDir();
  if (macro == "%SYSTEM32%") return GetSystemDir();
  // The Programs folder itself, the one that holds the program groups.
  if (macro == "%STARTUP%") return GetProgramsDir();
  if (macro == "%DESTKTOP%" || macro == "%NULL%") return std::string();
  return std::string(macro);
}

std::string ExpandSystemMacros(std::string_view text) {
  size_t pos = 0;
  size_t len = 0;
  if (!FindFirstMacro(text, pos, len)) return std::string(text);
  const std::string_view macro = text.substr(pos, len);
  const std::string value = GetSystemMacroValue(macro);
  // An empty value leaves the macro in the text, so a failed folder lookup
  // shows up as "%PROGRAMFILES%" rather than as a path at the drive's root.
  if (value.empty()) return std::string(text);
  if (text.size() == macro.size()) return value;
  return ReplaceAll(text, macro, value);
}

std::string GetProgramFilesDir() {
  // Read-only and never created: full access is refused to users without
  // administrator rights, which would leave %PROGRAMFILES% unexpanded.
  static constexpr char kValue[] = "ProgramFilesDir";
  auto key = platform::OpenRegistryKey(platform::RootKey::kLocalMachine,
                                       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                       platform::RegAccess::kRead, false);
  if (!key) return std::string();
  std::string value;
  switch (key->ReadString(kValue, value)) {
    case platform::RegRead::kOk: return value;
    case platform::RegRead::kMissing: return std::string();
    case platform::RegRead::kWrongType: break;
  }
  throw Error(msg::InvalidDataType(kValue));
}

std::string GetWindowsDir() { return platform::WindowsDirectory(); }

std::string GetSystemDir() { return platform::SystemDirectory(); }

std::string GetProgramsDir() {
  return platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, false);
}

std::string GetTempDir() { return platform::TempDirectory(); }

std::string MakeTempFileName(const std::string& folder, const std::string& prefix,
                             unsigned unique) {
  return platform::TempFileName(folder, prefix, unique);
}

void ListSpecialSubFolders(std::vector<std::string>& strings, int kind) {
  platform::SpecialFolder folder;
  switch (kind) {
    case 0: folder = platform::SpecialFolder::kPrograms; break;
    case 1: folder = platform::SpecialFolder::kCommonPrograms; break;
    default: return;  // no other kind has a folder
  }
  const std::string path = platform::SpecialFolderPath(folder, false);
  if (path.empty()) return;
  std::vector<std::string> names;
  if (!platform::ListSubFolders(path, names)) return;
  strings.insert(strings.end(), names.begin(), names.end());
}

}  // namespace quill
