// GBK-aware text helpers. Every text of an install script is 8-bit GBK: a lead
// byte 0x81..0xFE starts a two-byte character whose trail byte (0x40..0xFE)
// may equal '\\', ':' or an ASCII letter, so scanning for delimiters and
// folding case must step over whole characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quill::gbk {

inline bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Length in bytes (1 or 2) of the character that starts at s[i]. A lead byte
// at the very end of the text counts as a character of its own.
inline size_t CharLength(std::string_view s, size_t i) {
  return (IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

// Byte index of the first byte that is no GBK text: 0x80 or 0xFF, or a lead
// byte without a trail byte (0x40..0x7E, 0x80..0xFE) behind it; npos when
// the whole text is well-formed. (Inline: only the tool asks, and code in the
// installer stub's libraries costs the stub's bytes even when unused.)
inline size_t FindInvalid(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) continue;
    if (!IsLeadByte(c) || i + 1 == s.size()) return i;
    auto t = static_cast<unsigned char>(s[i + 1]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return i;
    ++i;
  }
  return std::string_view::npos;
}

// Byte index of the last single-byte character of s that is one of delims,
// or npos. Trail bytes of double-byte characters never match.
size_t LastDelimiter(std::string_view s, std::string_view delims);
// Byte index of the first such character at or after from, or npos.
size_t FindDelimiter(std::string_view s, std::string_view delims, size_t from = 0);

// Compare as the Windows ANSI functions do for case-insensitive text
// (AnsiCompareText / SameText): ASCII letters, the full-width Latin letters,
// Greek and Cyrillic letters of GBK are folded; other bytes compare as they are.
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

// Folds only ASCII letters, never a trail byte (profile-text keys compare so).
bool SameTextAscii(std::string_view a, std::string_view b);

// File-name helpers with the Windows path rules ('\\' and ':' delimit).
std::string ExtractFilePath(std::string_view path);  // up to and including the last '\\' or ':'
std::string ExtractFileName(std::string_view path);  // behind the last '\\' or ':'
// The folder part without its trailing '\\', except for a root such as "C:\\".
std::string ExtractFileDir(std::string_view path);
// Replaces the extension (from the last '.' of the file name) or appends ext.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

}  // namespace quill::gbk
