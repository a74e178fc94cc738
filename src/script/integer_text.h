// Integer text: the one text-to-integer rule of the system.
#pragma once

#include <cstdint>
#include <string_view>

namespace quill {

// Blanks (code 32 only), then a signed decimal in 32-bit range, or one of the
// prefixes $ x X 0x 0X and up to eight significant hex digits taken as a
// 32-bit pattern. Nothing may follow. Returns false for any other text.
bool TryParseInteger(std::string_view text, int32_t& value);
// As TryParseInteger; raises "'%s' is not a valid integer value".
int32_t ParseInteger(std::string_view text);
// 0 for the empty text, otherwise ParseInteger.
int32_t ParseIntegerOrZero(std::string_view text);

}  // namespace quill
