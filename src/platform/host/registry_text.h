// The host registry as a document: the keys of a REGEDIT4 file and their
// values, in file order.
//
// Layout of the file (GBK text, CRLF line ends, importable by regedit):
//   REGEDIT4
//   <blank line>
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion]
//   "ProgramFilesDir"="C:\\Program Files"     string; \\ and \" escaped
//   @="text"                                   the key's default value
//   "Count"=dword:0000000c                     DWORD, eight hex digits
//   "Lines"=hex(1):41,0d,0a,42,00              string holding CR, LF or NUL,
//                                              which a quoted line cannot carry
//   <blank line>                               after every key
// A key's parents exist without lines of their own. Key paths and value
// names have no escaped form: one the text cannot carry (NameFault) is never
// put into a document that is saved. Values of other types
// ("hex(2):...", "hex:...") are kept as they stand and read as the wrong type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill::host::registry {

struct Value {
  enum class Kind { kString, kDword, kOther };
  std::string name;  // "" is the default value
  Kind kind = Kind::kString;
  std::string text;  // kString: the data; kOther: the text right of '='
  uint32_t dword = 0;
  bool operator==(const Value&) const = default;
};

struct Key {
  std::string path;  // full path from the root name, "HKEY_CURRENT_USER\\Software\\X"
  std::vector<Value> values;
  bool operator==(const Key&) const = default;
};

struct Document {
  std::vector<Key> keys;
  bool operator==(const Document&) const = default;
};

// Raises "registry.reg is damaged at line N" for the first line that is none
// of the above (comments ";..." and deleted keys "[-...]" of an imported file
// are read and dropped): a damaged registry is never taken for an empty one.
Document Parse(std::string_view text);
// The whole document, or only `under` and the keys below it (`under` must
// exist, at least implicitly).
std::string Render(const Document& doc, std::string_view under = {});
// The whole document as Render writes it, read back before it is handed
// out: raises an error naming the first key that would read back otherwise,
// so a file is only ever written as a text that reads back as meant.
std::string RenderChecked(const Document& doc);

// Why a key path or a value name cannot stand in the file as it is, or null
// when it can. Quoted names and key headers have no escapes for a line break
// (the line would end there), for NUL (no Windows name holds one), nor for
// half a GBK character at the end, whose lead byte would take the closing
// '"' or ']' for its trail byte. A key path is also never empty nor begins
// with '-', which marks a deleted key.
const char* KeyPathFault(std::string_view path);
const char* ValueNameFault(std::string_view name);
// A name for a message: the bytes that are no GBK text, and control
// characters, as \xNN.
std::string Shown(std::string_view name);

// Case-insensitive key paths (GBK).
bool SamePath(std::string_view a, std::string_view b);
bool IsAtOrBelow(std::string_view path, std::string_view ancestor);

Key* FindKey(Document& doc, std::string_view path);
const Key* FindKey(const Document& doc, std::string_view path);
// True for a key with lines of its own and for a parent of one.
bool KeyExists(const Document& doc, std::string_view path);
Value* FindValue(Key& key, std::string_view name);
const Value* FindValue(const Key& key, std::string_view name);

}  // namespace quill::host::registry
