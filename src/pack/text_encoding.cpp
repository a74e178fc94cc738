#include "pack/text_encoding.h"

#include <fmt/format.h>

#include <locale>
#include <string_view>

#include "base/error.h"
#include "base/gbk.h"
#include "base/utf8.h"
#include "platform/platform.h"

namespace quill::pack {

std::string ToUtf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }
std::string ToGbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

namespace {

struct ThousandsWithCommas : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

std::string Grouped(int64_t value) {
  static const std::locale grouped(std::locale::classic(), new ThousandsWithCommas);
  return fmt::format(grouped, "{:L}", value);
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The line (from 1) that holds byte `at`, counted as an editor counts: CR LF,
// a lone CR and a lone LF each end one line.
size_t LineOf(std::string_view text, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// The host machine writes a byte that is no GBK as one of these private-use
// characters and turns it back into the byte: in a person's text they would
// smuggle bytes into the installer that are no GBK text.
bool IsByteEscape(uint32_t cp) { return cp >= 0xF780 && cp <= 0xF7FF; }

// The first character of the UTF-8 text that does not come back unchanged
// through GBK, as its byte index; npos when there is none.
size_t FindUnconvertible(std::string_view text) {
  uint32_t cp = 0;
  for (size_t i = 0; i < text.size();) {
    size_t len = utf8::Decode(text, i, cp);
    std::string one(text.substr(i, len));
    if (IsByteEscape(cp) || platform::GbkToUtf8(platform::Utf8ToGbk(one)) != one) return i;
    i += len;
  }
  return std::string_view::npos;
}

std::string Utf8ToGbkStrict(std::string_view text, const std::string& name) {
  std::string utf8(text);
  std::string gbk = platform::Utf8ToGbk(utf8);
  size_t bad = std::string_view::npos;
  if (platform::GbkToUtf8(gbk) != utf8) {
    bad = FindUnconvertible(text);
  } else {
    // A whole text can come back unchanged with escapes in it; look for them.
    uint32_t cp = 0;
    for (size_t i = 0; i < text.size() && bad == std::string_view::npos;) {
      size_t len = utf8::Decode(text, i, cp);
      if (IsByteEscape(cp)) bad = i;
      i += len;
    }
  }
  if (bad == std::string_view::npos) return gbk;
  uint32_t cp = 0;
  utf8::Decode(text, bad, cp);
  throw Error(ToGbk(fmt::format("{} line {}: the character U+{:04X} has no GBK form (the installer's texts are GBK)",
                                name, LineOf(text, bad), cp)));
}

}  // namespace

const std::map<std::string, TextEncoding>& TextEncodingNames() {
  static const std::map<std::string, TextEncoding> names{
      {"auto", TextEncoding::kAuto}, {"utf-8", TextEncoding::kUtf8}, {"gbk", TextEncoding::kGbk}};
  return names;
}

std::string PersonTextToGbk(const std::string& bytes, const std::string& name, TextEncoding encoding) {
  std::string_view text(bytes);
  bool bom = text.starts_with(kBom);
  if (bom && encoding == TextEncoding::kGbk)
    throw Error(ToGbk(name + " begins with a UTF-8 byte-order mark, but --encoding gbk was given"));
  if (bom) text.remove_prefix(kBom.size());
  const size_t bad_utf8 = utf8::FindInvalid(text);
  if (encoding == TextEncoding::kGbk || (encoding == TextEncoding::kAuto && !bom && bad_utf8 != std::string_view::npos)) {
    const size_t bad_gbk = gbk::FindInvalid(text);
    if (bad_gbk == std::string_view::npos) return std::string(text);
    if (encoding == TextEncoding::kGbk)
      throw Error(ToGbk(fmt::format("{} line {} is not GBK text", name, LineOf(text, bad_gbk))));
    throw Error(ToGbk(fmt::format("{} is neither UTF-8 nor GBK text: line {} is not UTF-8, and line {} is not GBK",
                                  name, LineOf(text, bad_utf8), LineOf(text, bad_gbk))));
  }
  if (bad_utf8 != std::string_view::npos)
    throw Error(ToGbk(fmt::format("{} line {} is not UTF-8 text{}", name, LineOf(text, bad_utf8),
                                  bom ? " (the file begins with a UTF-8 byte-order mark)" : "")));
  return Utf8ToGbkStrict(text, name);
}

}  // namespace quill::pack
