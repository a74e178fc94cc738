// Reading and writing the REGEDIT4 text of the host registry. Quoted texts are
// scanned character by character in GBK: a double-byte character whose trail
// byte is 0x5C is no backslash and is neither escaped nor unescaped.
#include "platform/host/registry_text.h"

#include "base/error.h"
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

bool OnlyBlanks(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// "hex:" or "hex(<type>):", the type in hexadecimal; `list` is what follows.
bool SplitHexType(std::string_view rhs, std::string_view& type, std::string_view& list) {
  if (!StartsWithNoCase(rhs, "hex")) return false;
  rhs.remove_prefix(3);
  type = {};
  if (!rhs.empty() && rhs[0] == '(') {
    size_t close = rhs.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9) return false;
    type = rhs.substr(1, close - 1);
    for (char c : type)
      if (HexDigit(c) < 0) return false;
    rhs.remove_prefix(close + 1);
  }
  if (rhs.empty() || rhs[0] != ':') return false;
  list = rhs.substr(1);
  return true;
}

// False when the data is none of the forms a REGEDIT4 file holds.
bool ParseData(std::string_view rhs, Value& v) {
  size_t pos = 0;
  std::string text;
  if (!rhs.empty() && rhs[0] == '"') {
    if (!ReadQuoted(rhs, pos, text) || !OnlyBlanks(rhs.substr(pos))) return false;
    v.text = std::move(text);
    return true;
  }
  while (!rhs.empty() && (rhs.back() == ' ' || rhs.back() == '\t')) rhs.remove_suffix(1);
  if (StartsWithNoCase(rhs, "dword:")) {
    v.kind = Value::Kind::kDword;
    return ParseDword(rhs.substr(6), v.dword);
  }
  std::string_view type, list;
  if (!SplitHexType(rhs, type, list) || !ParseHexBytes(list, text)) return false;
  if (type == "1") {
    if (!text.empty() && text.back() == '\0') text.pop_back();
    v.text = std::move(text);
    return true;
  }
  // Other types are kept as they stand and read as the wrong type.
  v.kind = Value::Kind::kOther;
  v.text = std::string(rhs);
  return true;
}

void SetValue(Key& key, Value value) {
  if (Value* old = FindValue(key, value.name)) {
    *old = std::move(value);
  } else {
    key.values.push_back(std::move(value));
  }
}

// False when the line is no value line. `key` is null under a deleted key,
// whose values an imported file may list and which are not kept.
bool ParseValueLine(std::string_view line, Key* key) {
  std::string name;
  size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else if (!ReadQuoted(line, pos, name)) {
    return false;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return false;
  std::string_view rhs = line.substr(pos + 1);
  while (!rhs.empty() && (rhs[0] == ' ' || rhs[0] == '\t')) rhs.remove_prefix(1);
  Value value;
  bool deletion = !rhs.empty() && rhs[0] == '-' && OnlyBlanks(rhs.substr(1));
  if (!deletion && !ParseData(rhs, value)) return false;
  if (deletion || key == nullptr) return true;  // nothing to keep
  value.name = std::move(name);
  SetValue(*key, std::move(value));
  return true;
}

struct Line {
  size_t number;  // 1-based, of the line where it starts
  std::string text;
};

// A line ends at CR LF, CR or LF. Hex lists may run on over several lines,
// each ending in '\\'; they are joined into the line they start on.
std::vector<Line> Lines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  size_t number = 1;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      std::string line(text.substr(start, i - start));
      std::string* last = lines.empty() ? nullptr : &lines.back().text;
      if (last != nullptr && !last->empty() && last->back() == '\\' && last->find("=hex") != std::string::npos) {
        last->pop_back();
        size_t lead = line.find_first_not_of(" \t");
        *last += lead == std::string::npos ? std::string() : line.substr(lead);
      } else {
        lines.push_back(Line{number, std::move(line)});
      }
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
      start = i + 1;
      ++number;
    }
  }
  return lines;
}

[[noreturn]] void Damaged(size_t line) {
  throw Error("registry.reg is damaged at line " + IntToStr(static_cast<long long>(line)));
}

// A text goes in quotes only when it reads back from them unchanged: not with
// a line break or NUL, nor ending in half a GBK character, which would take
// the closing quote for its second byte. Other texts are written as hex(1).
bool QuotesSafely(const std::string& text) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  std::string quoted, back;
  AppendQuoted(text, quoted);
  size_t pos = 0;
  return ReadQuoted(quoted, pos, back) && pos == quoted.size() && back == text;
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
      if (QuotesSafely(v.text)) {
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
  std::vector<Line> lines = Lines(text);
  std::string_view header(lines[0].text);
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
  if (header != "REGEDIT4") Damaged(1);
  Key* current = nullptr;
  bool in_key = false;  // also under a deleted key, whose lines are not kept
  for (size_t n = 1; n < lines.size(); ++n) {
    std::string_view line(lines[n].text);
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
    if (OnlyBlanks(line) || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = gbk::LastDelimiter(line, "]");
      if (close == std::string_view::npos || close < 2 || !OnlyBlanks(line.substr(close + 1)))
        Damaged(lines[n].number);
      in_key = true;
      current = nullptr;
      if (line[1] == '-') continue;
      std::string_view path = line.substr(1, close - 1);
      current = FindKey(doc, path);
      if (current == nullptr) {
        doc.keys.push_back(Key{std::string(path), {}});
        current = &doc.keys.back();
      }
    } else if (!in_key || (line[0] != '"' && line[0] != '@') || !ParseValueLine(line, current)) {
      Damaged(lines[n].number);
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

namespace {

// The part of a name's rules that keys and values share.
const char* NameTextFault(std::string_view name) {
  if (name.find_first_of("\r\n") != std::string_view::npos) return "it holds a line break";
  if (name.find('\0') != std::string_view::npos) return "it holds a NUL";
  size_t last = 0;
  for (size_t i = 0; i < name.size(); i += gbk::CharLength(name, i)) last = i;
  if (!name.empty() && last + 1 == name.size() && gbk::IsLeadByte(static_cast<unsigned char>(name[last])))
    return "it ends in half a GBK character";
  return nullptr;
}

}  // namespace

const char* KeyPathFault(std::string_view path) {
  if (path.empty()) return "it is empty";
  if (path[0] == '-') return "it begins with '-'";
  return NameTextFault(path);
}

const char* ValueNameFault(std::string_view name) { return NameTextFault(name); }

std::string Shown(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    bool whole = c >= 0x20 && c < 0x7F;
    size_t len = 1;
    if (c >= 0x80 && gbk::FindInvalid(name.substr(i, 2)) == std::string_view::npos) whole = true, len = 2;
    if (whole) {
      out.append(name.substr(i, len));
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    i += len;
  }
  return out;
}

namespace {

bool ReadsBackAs(const std::string& text, const Document& doc) {
  try {
    return Parse(text) == doc;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

std::string RenderChecked(const Document& doc) {
  std::string text = Render(doc);
  if (ReadsBackAs(text, doc)) return text;
  // The key to name: the first that does not read back on its own, else the
  // first the whole text reads back otherwise.
  size_t k = 0;
  while (k < doc.keys.size() && ReadsBackAs(Render(Document{{doc.keys[k]}}), Document{{doc.keys[k]}})) ++k;
  if (k == doc.keys.size()) {
    Document back;
    try {
      back = Parse(text);
    } catch (const Error&) {
    }
    k = 0;
    while (k < doc.keys.size() && k < back.keys.size() && doc.keys[k] == back.keys[k]) ++k;
  }
  std::string key = k < doc.keys.size() ? doc.keys[k].path : std::string();
  throw Error("registry.reg would not read back as written, from the key \"" + Shown(key) +
              "\" on; it is left as it was");
}

bool SamePath(std::string_view a, std::string_view b) { return gbk::SameText(a, b); }

bool IsAtOrBelow(std::string_view path, std::string_view ancestor) {
  if (path.size() == ancestor.size()) return SamePath(path, ancestor);
  return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
         IsCharBoundary(path, ancestor.size()) && SamePath(path.substr(0, ancestor.size()), ancestor);
}

const Key* FindKey(const Document& doc, std::string_view path) {
  for (const Key& key : doc.keys) {
    if (SamePath(key.path, path)) return &key;
  }
  return nullptr;
}

Key* FindKey(Document& doc, std::string_view path) {
  return const_cast<Key*>(FindKey(static_cast<const Document&>(doc), path));
}

bool KeyExists(const Document& doc, std::string_view path) {
  for (const Key& key : doc.keys) {
    if (IsAtOrBelow(key.path, path)) return true;
  }
  return false;
}

const Value* FindValue(const Key& key, std::string_view name) {
  for (const Value& v : key.values) {
    if (SamePath(v.name, name)) return &v;
  }
  return nullptr;
}

Value* FindValue(Key& key, std::string_view name) {
  return const_cast<Value*>(FindValue(static_cast<const Key&>(key), name));
}

}  // namespace quill::host::registry
