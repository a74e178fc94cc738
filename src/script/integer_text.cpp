#include "script/integer_text.h"

#include "base/error.h"

namespace quill {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of a hex prefix ($, x, X, 0x, 0X) at text[i], or 0.
size_t HexPrefixLength(std::string_view text, size_t i) {
  if (i >= text.size()) return 0;
  char c = text[i];
  if (c == '$' || c == 'x' || c == 'X') return 1;
  if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) return 2;
  return 0;
}

// Hex digits to the end of the text; leading zeros are free, at most eight
// significant digits, taken as a 32-bit pattern.
bool ParseHex(std::string_view digits, int32_t& value) {
  if (digits.empty()) return false;
  uint32_t result = 0;
  int significant = 0;
  for (char c : digits) {
    int d = HexDigitValue(c);
    if (d < 0) return false;
    if (significant > 0 || d != 0) ++significant;
    if (significant > 8) return false;
    result = result << 4 | static_cast<uint32_t>(d);
  }
  value = static_cast<int32_t>(result);
  return true;
}

bool ParseDecimal(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

bool TryParseInteger(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t prefix = HexPrefixLength(text, i);
  if (prefix > 0) return ParseHex(text.substr(i + prefix), value);
  return ParseDecimal(text.substr(i), value);
}

int32_t ParseInteger(std::string_view text) {
  int32_t value = 0;
  if (!TryParseInteger(text, value)) throw Error(msg::NotAValidInteger(text));
  return value;
}

int32_t ParseIntegerOrZero(std::string_view text) { return text.empty() ? 0 : ParseInteger(text); }

}  // namespace quill
