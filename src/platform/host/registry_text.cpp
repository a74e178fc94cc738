// Reading and writing the REGEDIT4 text of the host registry. Quoted texts are
// scanned character by character in GBK: a double-byte character whose trail
// byte is 0x5C is no backslash and is neither escaped nor unescaped.
#include "platform/host/registry_text.h"

#include "base/gbk.h"

namespace quill::host::registry {
namespace {

constexpr const char kEol[] = "\r\n";

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && gbk::SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// True when byte index `at` starts a character of s (not a trail byte).
bool IsCharBoundary(std::string_view s, size_t at) {
  size_t i = 0;
  while (i < at) i += gbk::CharLength(s, i);
  return i == at;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends behind the closing
// quote. False when the quote is not closed.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
  out.clear();
  size_t i = pos + 1;
  while (i < s.size()) {
    size_t len = gbk::CharLength(s, i);
    if (len == 1 && s[i] == '"') {
      pos = i + 1;
      return true;
    }
    if (len == 1 && s[i] == '\\' && i + 1 < s.size()) {
      ++i;
      len = gbk::CharLength(s, i);
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return false;
}

void AppendQuoted(std::string_view text, std::string& out) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    size_t len = gbk::CharLength(text, i);
    if (len == 1 && (text[i] == '\\' || text[i] == '"')) out += '\\';
    out.append(text.substr(i, len));
    i += len;
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseDword(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) return false;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// "41,42,00" -> bytes; blanks around the items are allowed.
bool ParseHexBytes(std::string_view list, std::string& bytes) {
  bytes.clear();
  int pending = -1;
  int digits = 0;
  for (char c : list) {
    if (c == ' ' || c == '\t') continue;
    if (c == ',') {
      if (digits == 0) return false;
      bytes += static_cast<char>(pending);
      pending = -1;
      digits = 0;
      continue;
    }
    int d = HexDigit(c);
    if (d < 0 || digits == 2) return false;
    pending = digits == 0 ? d : pending << 4 | d;
    ++digits;
  }
  if (digits > 0) bytes += static_cast<char>(pending);
  return true;
}

Value ParseData(std::string_view rhs) {
  Value v;
  size_t pos = 0;
  std::string text;
  if (!rhs.empty() && rhs[0] == '"' && ReadQuoted(rhs, pos, text)) {
    v.text = std::move(text);
    return v;
  }
  if (StartsWithNoCase(rhs, "dword:") && ParseDword(rhs.substr(6), v.dword)) {
    v.kind = Value::Kind::kDword;
    return v;
  }
  if (StartsWithNoCase(rhs, "hex(1):") && ParseHexBytes(rhs.substr(7), text)) {
    if (!text.empty() && text.back() == '\0') text.pop_back();
    v.text = std::move(text);
    return v;
  }
  v.kind = Value::Kind::kOther;
  v.text = std::string(rhs);
  return v;
}

void SetValue(Key& key, Value value) {
  if (Value* old = FindValue(key, value.name)) {
    *old = std::move(value);
  } else {
    key.values.push_back(std::move(value));
  }
}

void ParseValueLine(std::string_view line, Key& key) {
  std::string name;
  size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else if (!ReadQuoted(line, pos, name)) {
    return;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return;
  std::string_view rhs = line.substr(pos + 1);
  while (!rhs.empty() && (rhs[0] == ' ' || rhs[0] == '\t')) rhs.remove_prefix(1);
  if (rhs == "-") return;  // a deletion in an imported file; nothing to keep
  Value value = ParseData(rhs);
  value.name = std::move(name);
  SetValue(key, std::move(value));
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      std::string line(text.substr(start, i - start));
      // Hex lists may run on over several lines, each ending in '\'.
      if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\\' &&
          lines.back().find("=hex") != std::string::npos) {
        lines.back().pop_back();
        size_t lead = line.find_first_not_of(" \t");
        lines.back() += lead == std::string::npos ? std::string() : line.substr(lead);
      } else {
        lines.push_back(std::move(line));
      }
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

void RenderValue(const Value& v, std::string& out) {
  if (v.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(v.name, out);
  }
  out += '=';
  static constexpr char kHex[] = "0123456789abcdef";
  switch (v.kind) {
    case Value::Kind::kDword:
      out += "dword:";
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[v.dword >> shift & 0xF];
      break;
    case Value::Kind::kOther:
      out += v.text;
      break;
    case Value::Kind::kString:
      if (v.text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
        AppendQuoted(v.text, out);
      } else {
        out += "hex(1):";
        for (char c : v.text) {
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[c & 0xF];
          out += ',';
        }
        out += "00";
      }
      break;
  }
  out += kEol;
}

void RenderKey(const Key& key, std::string& out) {
  out += '[';
  out += key.path;
  out += ']';
  out += kEol;
  for (const Value& v : key.values) RenderValue(v, out);
  out += kEol;
}

}  // namespace

Document Parse(std::string_view text) {
  Document doc;
  Key* current = nullptr;
  for (const std::string& raw : Lines(text)) {
    std::string_view line(raw);
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
    if (line.empty()) continue;
    if (line[0] == '[') {
      size_t close = gbk::LastDelimiter(line, "]");
      current = nullptr;
      if (close == std::string_view::npos || close < 2 || line[1] == '-') continue;
      std::string_view path = line.substr(1, close - 1);
      current = FindKey(doc, path);
      if (current == nullptr) {
        doc.keys.push_back(Key{std::string(path), {}});
        current = &doc.keys.back();
      }
    } else if (current != nullptr && (line[0] == '"' || line[0] == '@')) {
      ParseValueLine(line, *current);
    }
  }
  return doc;
}

std::string Render(const Document& doc, std::string_view under) {
  std::string out = "REGEDIT4";
  out += kEol;
  out += kEol;
  // A key that exists only as a parent gets a header of its own, spelled as
  // its first descendant spells it.
  bool header_done = under.empty();
  std::string_view spelling;
  for (const Key& key : doc.keys) {
    if (SamePath(key.path, under)) header_done = true;
    if (spelling.empty() && IsAtOrBelow(key.path, under)) spelling = std::string_view(key.path).substr(0, under.size());
  }
  if (spelling.empty()) spelling = under;
  if (!header_done) RenderKey(Key{std::string(spelling), {}}, out);
  for (const Key& key : doc.keys) {
    if (under.empty() || IsAtOrBelow(key.path, under)) RenderKey(key, out);
  }
  return out;
}

bool SamePath(std::string_view a, std::string_view b) { return gbk::SameText(a, b); }

bool IsAtOrBelow(std::string_view path, std::string_view ancestor) {
  if (path.size() == ancestor.size()) return SamePath(path, ancestor);
  return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
         IsCharBoundary(path, ancestor.size()) && SamePath(path.substr(0, ancestor.size()), ancestor);
}

Key* FindKey(Document& doc, std::string_view path) {
  for (Key& key : doc.keys) {
    if (SamePath(key.path, path)) return &key;
  }
  return nullptr;
}

bool KeyExists(const Document& doc, std::string_view path) {
  for (const Key& key : doc.keys) {
    if (IsAtOrBelow(key.path, path)) return true;
  }
  return false;
}

Value* FindValue(Key& key, std::string_view name) {
  for (Value& v : key.values) {
    if (SamePath(v.name, name)) return &v;
  }
  return nullptr;
}

}  // namespace quill::host::registry
