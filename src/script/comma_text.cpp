#include "script/comma_text.h"

#include "base/error.h"

namespace quill {

namespace {

// Codes 1..32 separate items like a comma; code 0 is an ordinary byte here
// because our texts are length-counted.
bool IsSeparatorBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && IsSeparatorBlank(text[i])) ++i;
  return i;
}

// Reads the quoted item whose opening quote is at text[i]; returns the index
// behind its closing quote. A doubled quote inside stands for one quote.
size_t ReadQuotedItem(std::string_view text, size_t i, std::string& item) {
  ++i;
  for (;;) {
    size_t quote = text.find('"', i);
    if (quote == std::string_view::npos) throw Error("Unclosed quote in comma text");
    item.append(text.substr(i, quote - i));
    if (quote + 1 < text.size() && text[quote + 1] == '"') {
      item.push_back('"');
      i = quote + 2;
      continue;
    }
    return quote + 1;
  }
}

size_t ReadBareItem(std::string_view text, size_t i, std::string& item) {
  size_t start = i;
  while (i < text.size() && text[i] != ',' && !IsSeparatorBlank(text[i])) ++i;
  item.assign(text.substr(start, i - start));
  return i;
}

}  // namespace

// GBK trail bytes are never blanks, commas or quotes, so a byte-wise scan
// finds the same items as a character-wise one.
std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  size_t i = SkipBlanks(text, 0);
  while (i < text.size()) {
    std::string item;
    i = text[i] == '"' ? ReadQuotedItem(text, i, item) : ReadBareItem(text, i, item);
    items.push_back(std::move(item));
    i = SkipBlanks(text, i);
    if (i < text.size() && text[i] == ',') i = SkipBlanks(text, i + 1);
  }
  return items;
}

}  // namespace quill
