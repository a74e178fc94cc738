// The language of the Windows programs' windows and messages: Chinese (the
// texts the installer has always shown) or English, for users whose
// Windows is not Chinese. Each program keeps its texts in one table of
// UiText rows, both languages side by side (ui/wizard/installer_texts.h,
// ui/uninstaller/uninstaller_texts.h).
//
// The choice, made once at program start and in this order:
//   /LANG=zh or /LANG=en on the command line;
//   the language the publisher fixes ([Options] Language=zh|en of the
//   script, once it is read; in the uninstaller, what the packer wrote into
//   it: install/fixed_language.h);
//   else Chinese when the user's UI language is Chinese (any variety),
//   English otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::ui {

enum class Language : uint8_t { kChinese, kEnglish };

// One text in both languages, UTF-8. "%1" stands for a name the program
// fills in (the system name, a count).
struct UiText {
  const char* chinese;
  const char* english;
};

// "zh" or "en", without regard to case; nothing for any other text.
std::optional<Language> ParseLanguage(std::string_view text);

// The language /LANG= names among a command line's words, if any.
std::optional<Language> LanguageSwitch(const std::vector<std::string_view>& words);

// At program start: the command line's choice, else the user's UI
// language. The publisher's fixed language replaces the latter only
// (TakeFixedLanguage).
void ChooseLanguage(const std::vector<std::string_view>& words);
// The publisher's language: "zh" or "en"; any other text changes nothing.
// True when the language changed.
bool TakeFixedLanguage(std::string_view value);
Language CurrentLanguage();
void SetLanguage(Language language);

// The text in the current language, UTF-8.
const char* Pick(const UiText& text);
// The text in the current language as GBK, every "%1" replaced by `name`
// (GBK).
std::string Say(const UiText& text, const std::string& name = std::string());

}  // namespace quill::ui
