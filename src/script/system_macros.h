// System macros: the first macro of a text and the fixed names that stand
// for folders of the Windows system. Path and file macros are methods of
// the script (path_macros.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quill {

// The first macro of text: the leftmost '%', one or more ASCII letters,
// digits or '_', and '%'. Sets pos and len and returns true.
bool FindFirstMacro(std::string_view text, size_t& pos, size_t& len);

// Replaces every occurrence of macro in text by value, left to right,
// without searching inserted text again.
std::string ReplaceAll(std::string_view text, std::string_view macro, std::string_view value);

// No expansion may give a text longer than the longest Windows path: nested
// values can multiply a text's length at every level, and a script of a few
// hundred bytes could otherwise ask for gigabytes.
inline constexpr size_t kMaxExpandedLength = 32767;

// ReplaceAll, refused before anything is built when the result would be
// longer than kMaxExpandedLength: raises "<kind> macro <macro> expands to
// more than 32767 characters".
std::string ReplaceAllBounded(std::string_view text, std::string_view macro, std::string_view value,
                              const char* kind);

std::string ExpandSystemMacros(std::string_view text);
std::string SystemMacroValue(std::string_view macro);

}  // namespace quill
