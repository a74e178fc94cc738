// Profile text: the INI text of an install script, read and written with the
// rules of the Windows profile functions, on bytes of our own so that a
// script reads the same on every platform.
//
// Layout:
//   [Section]            a section header: the name is the text between '['
//   Key=Value            and the line's last ']' (a GBK trail byte 0x5D is no
//   ...                  bracket), trimmed; entries are key "=" value.
//   Lines end at any run of CR and LF (a lone CR included); the last line may
//   lack an end. Written lines end with CR LF; no byte-order mark.
//
// Reading:
//   - keys and values are trimmed of tab, LF, VT, FF, CR, Ctrl-Z and space at
//     both ends (the GBK full-width blank A1 A1 stays);
//   - a value whose first and last characters are the same quote, single or
//     double, loses both; a lone or mismatched quote stays;
//   - a value arrives cut to 2,047 bytes (after trimming and quotes); a GBK
//     character that the cut would split is dropped whole;
//   - section and key names match folding ASCII letters only;
//   - the key list of a section holds the whole keys that fit into 16,384
//     bytes, each counted with a zero byte behind it plus one final zero.
// Decided where the profile rules leave it open:
//   - lines before the first section header belong to no section and are
//     never read, listed or changed;
//   - lines without '=' (a header without ']' included), lines whose first
//     character is ';' and lines whose key is empty after trimming are no
//     keys; they are kept as they are on writing. A '#' line with '=' is an
//     ordinary key, and ';' inside a value is kept;
//   - when a section name occurs twice, only the first of those sections is
//     read and written; the second stays untouched;
//   - a key that occurs twice in a section is listed twice, and every read of
//     it gives the first line's value; writing replaces the first line;
//   - a text with no entries at all is written as an empty file, so saving an
//     empty script to a stream gives no bytes.
// Writing: an existing key's line becomes key "=" value in its place, the key
// spelt as in the file (trimmed); a
// missing key goes behind the last non-blank line of its section; a missing
// section is appended at the end, with its entry. Nothing is quoted or escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill::profile {

inline constexpr size_t kMaxValueBytes = 2047;   // of a 2,048-byte buffer
inline constexpr size_t kKeyListBytes = 16384;

class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string_view bytes);

  // Keys of the first section of that name, in line order.
  std::vector<std::string> ReadKeys(std::string_view section) const;
  // Every entry line of the section, also those beyond what ReadKeys can
  // list: a packer compares the two to refuse a script that would lose records.
  size_t EntryCount(std::string_view section) const;
  // The value of the key's first line; "" when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  std::string Bytes() const;

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // the run of CR and LF behind it; "" at the very end
  };
  // Index of the first header of section, or npos; end receives the index
  // behind the section's last line.
  size_t FindSection(std::string_view section, size_t& end) const;
  size_t FindKey(size_t first, size_t end, std::string_view key) const;
  void InsertLine(size_t after, std::string text);

  std::vector<Line> lines_;
};

// Reads a profile file; a file that does not exist reads as an empty text.
// A name without a folder names a file in the Windows folder.
ProfileText ReadProfileFile(const std::string& name);
// Writes the whole text into the file, creating it when missing.
// Raises "Unable to write to %s".
void WriteProfileFile(const std::string& name, const ProfileText& text);

}  // namespace quill::profile
