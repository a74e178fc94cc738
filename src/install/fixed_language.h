// The language a publisher fixes for an install (the script's [Options]
// Language) as the uninstaller carries it: the uninstaller holds the marker
// below followed by two blanks, and the packer writes "zh" or "en" over the
// blanks in the copy of the uninstaller that it packs. The uninstaller reads
// its own two bytes at start (ui/uninstaller/uninstaller_main.cpp).
//
//   "Quill fixed language:" "  "        as built
//   "Quill fixed language:" "en"        as packed for [Options] Language=en
#pragma once

#define QUILL_FIXED_LANGUAGE_MARKER "Quill fixed language:"

namespace quill {

inline constexpr char kFixedLanguageMarker[] = QUILL_FIXED_LANGUAGE_MARKER;

}  // namespace quill
