#include "ui/controls/language.h"

#include "base/gbk.h"
#include "platform/platform.h"
#include "platform/win32/win.h"

namespace quill::ui {
namespace {

Language g_language = Language::kChinese;
bool g_chosen_by_command_line = false;

Language UserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::kChinese : Language::kEnglish;
}

}  // namespace

std::optional<Language> ParseLanguage(std::string_view text) {
  if (gbk::SameTextAscii(text, "zh")) return Language::kChinese;
  if (gbk::SameTextAscii(text, "en")) return Language::kEnglish;
  return std::nullopt;
}

std::optional<Language> LanguageSwitch(const std::vector<std::string_view>& words) {
  constexpr std::string_view kSwitch = "/LANG=";
  for (std::string_view word : words) {
    if (word.size() >= kSwitch.size() && gbk::SameTextAscii(word.substr(0, kSwitch.size()), kSwitch)) {
      return ParseLanguage(word.substr(kSwitch.size()));
    }
  }
  return std::nullopt;
}

void ChooseLanguage(const std::vector<std::string_view>& words) {
  const std::optional<Language> chosen = LanguageSwitch(words);
  g_chosen_by_command_line = chosen.has_value();
  g_language = chosen.value_or(UserLanguage());
}

bool TakeFixedLanguage(std::string_view value) {
  const std::optional<Language> fixed = ParseLanguage(value);
  if (g_chosen_by_command_line || !fixed || *fixed == g_language) return false;
  g_language = *fixed;
  return true;
}

Language CurrentLanguage() { return g_language; }
void SetLanguage(Language language) { g_language = language; }

const char* Pick(const UiText& text) {
  return g_language == Language::kEnglish && text.english != nullptr ? text.english : text.chinese;
}

std::string Say(const UiText& text, const std::string& name) {
  // GBK trail bytes are never '%' (0x25): the template is scanned byte by byte.
  const std::string pattern = platform::Utf8ToGbk(Pick(text));
  std::string said;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '1') {
      said += name;
      ++i;
    } else {
      said += pattern[i];
    }
  }
  return said;
}

}  // namespace quill::ui
