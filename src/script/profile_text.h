// Profile text: the INI text of an install script, read (profile_text.cpp)
// and written (profile_write.cpp) with the rules of the Windows profile
// functions, on bytes of our own so that a script reads the same on every
// platform.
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
//   - the key list of a section holds every key, however long the list (the
//     system's 16,384-byte list would drop the records behind it).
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

// One entry of a section as a reader sees it: its key as written in its line
// (trimmed) and the value that a read of that key gives.
struct Entry {
  std::string key;
  std::string value;
};

class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string_view bytes);

  // Keys of the first section of that name, in line order.
  std::vector<std::string> ReadKeys(std::string_view section) const;
  // The value of the key's first line; "" when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key) const;
  // Every key of the section in line order with the value ReadString gives
  // for it, in one pass: a script of 20,000 records is read in milliseconds
  // where a lookup per key would take minutes. Values are cut at max_value
  // bytes (a tool that checks what the cut would lose passes more).
  std::vector<Entry> ReadSection(std::string_view section, size_t max_value = kMaxValueBytes) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // The same as WriteString for each entry in order, in one pass.
  void WriteStrings(std::string_view section, const std::vector<Entry>& entries);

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

// The text to write as a value so that a read gives `value` back (when it
// fits the 2,047 bytes): a value that reading would trim or unquote goes
// between double quotes, which reading takes off again; any other value is
// written as it is.
std::string ValueThatReadsAs(std::string_view value);

// The first of equal names added in order, found in constant time: which
// line a read of a key meets first (names folded as keys match), or which
// record a save takes for a key (names compared exactly). Scripts of 20,000
// records go through it; a chained table of its own keeps the installer stub,
// which links this code, smaller than a standard container would.
class KeyIndex {
 public:
  explicit KeyIndex(bool fold_ascii) : fold_(fold_ascii) {}
  // The value that the first equal name was added with, or npos.
  size_t Find(std::string_view name) const;
  // Adds name with value; a name that is there already keeps its first
  // value. The index keeps a view: the name's text must outlive it.
  void Add(std::string_view name, size_t value);

 private:
  struct Slot {
    std::string_view name;
    size_t value;
    size_t next;  // the next slot of the same bucket, or npos
  };
  size_t Bucket(std::string_view name) const;
  bool fold_;
  std::vector<Slot> slots_;
  std::vector<size_t> buckets_;  // first slot of each bucket, or npos
};

// Reads a profile file; a file that does not exist reads as an empty text.
// A name without a folder names a file in the Windows folder.
ProfileText ReadProfileFile(const std::string& name);
// Writes the whole text into the file, creating it when missing.
// Raises "Unable to write to %s".
void WriteProfileFile(const std::string& name, const ProfileText& text);

}  // namespace quill::profile
