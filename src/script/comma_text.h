// Comma text: the item syntax of record lines and of CopyFilter.
// Blanks and control characters (1..32) end an unquoted item as a comma does;
// a quoted item runs to the next undoubled '"'; one trailing comma adds no item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Raises quill::Error for a quote that is never closed.
std::vector<std::string> SplitCommaText(std::string_view text);

}  // namespace quill
