// System macros: the first macro of a text and the six fixed names that
// stand for folders of the Windows system. Path and file macros are methods of
// the script (path_macros.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quill {

// The first match of %\w+% in text: sets pos and len and returns true.
bool FindFirstMacro(std::string_view text, size_t& pos, size_t& len);

// Replaces every occurrence of macro in text by value, left to right,
// without searching inserted text again.
std::string ReplaceAll(std::string_view text, std::string_view macro, std::string_view value);

std::string ExpandSystemMacros(std::string_view text);
std::string GetSystemMacroValue(std::string_view macro);

}  // namespace quill
