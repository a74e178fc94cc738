// System macros. The pattern is PCRE2's, compiled for each call.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/folders.h"
#include "script/system_macros.h"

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

std::string ReplaceAllBounded(std::string_view text, std::string_view macro, std::string_view value,
                              const char* kind) {
  if (macro.empty()) return std::string(text);
  size_t count = 0;
  for (size_t at = text.find(macro); at != std::string_view::npos; at = text.find(macro, at + macro.size()))
    ++count;
  // The bytes that stay; occurrences do not overlap, so this never wraps.
  size_t kept = text.size() - count * macro.size();
  if (count > 0 && (kept > kMaxExpandedLength || value.size() > (kMaxExpandedLength - kept) / count)) {
    throw Error(std::string(kind) + " macro " + std::string(macro) + " expands to more than " +
                IntToStr(static_cast<long long>(kMaxExpandedLength)) + " characters");
  }
  return ReplaceAll(text, macro, value);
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
  return ReplaceAllBounded(text, macro, value, "System");
}

}  // namespace quill
