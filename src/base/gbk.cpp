#include "base/gbk.h"

namespace quill::gbk {

size_t LastDelimiter(std::string_view s, std::string_view delims) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (CharLength(s, i) == 1 && delims.find(s[i]) != std::string_view::npos) found = i;
  }
  return found;
}

size_t FindDelimiter(std::string_view s, std::string_view delims, size_t from) {
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
    if (i >= from && CharLength(s, i) == 1 && delims.find(s[i]) != std::string_view::npos) return i;
  }
  return std::string_view::npos;
}

namespace {

// One character folded to a comparable code: single bytes as 0..255, double
// bytes as lead << 8 | trail, lower-case letters mapped onto upper case.
unsigned FoldedChar(std::string_view s, size_t i, size_t len) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) return (b0 >= 'a' && b0 <= 'z') ? b0 - 32u : b0;
  auto b1 = static_cast<unsigned char>(s[i + 1]);
  unsigned code = unsigned(b0) << 8 | b1;
  if (b0 == 0xA3 && b1 >= 0xE1 && b1 <= 0xFA) return code - 0x20;  // full-width a..z
  if (b0 == 0xA6 && b1 >= 0xC1 && b1 <= 0xD8) return code - 0x20;  // Greek
  if (b0 == 0xA7 && b1 >= 0xD1 && b1 <= 0xF1) return code - 0x30;  // Cyrillic
  return code;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = CharLength(a, i), lb = CharLength(b, j);
    unsigned ca = FoldedChar(a, i, la), cb = FoldedChar(b, j, lb);
    if (ca != cb) return ca < cb ? -1 : 1;
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::string ExtractFilePath(std::string_view path) {
  size_t i = LastDelimiter(path, "\\:");
  return std::string(path.substr(0, i == std::string_view::npos ? 0 : i + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t i = LastDelimiter(path, "\\:");
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t i = LastDelimiter(path, "\\:");
  if (i == std::string_view::npos) return {};
  // Keep the backslash of a root ("C:\", "\") and of a doubled separator.
  if (i > 0 && path[i] == '\\' && LastDelimiter(path.substr(0, i), "\\:") != i - 1) return std::string(path.substr(0, i));
  return std::string(path.substr(0, i + 1));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t dot = LastDelimiter(path, ".\\:");
  std::string out;
  if (dot == std::string_view::npos || path[dot] != '.')
    out.assign(path);
  else
    out.assign(path.substr(0, dot));
  out.append(ext);
  return out;
}

}  // namespace quill::gbk
