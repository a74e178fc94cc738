// Texts that a person writes for the tool (setup.ini, a licence text) arrive
// in UTF-8, as every editor on Linux writes them, or in GBK, as older scripts
// are; the core and the installer take GBK only.
//
// How the two are told apart (--encoding auto, the default):
//   1. a UTF-8 byte-order mark (EF BB BF) at the start: UTF-8, the mark dropped;
//   2. otherwise text that is well-formed UTF-8 throughout: UTF-8 (plain ASCII
//      is the same in both);
//   3. otherwise text that is well-formed GBK throughout: GBK, taken as it is;
//   4. otherwise neither: an error naming the first line that is not UTF-8
//      and the first that is not GBK.
// GBK text of more than a few Chinese characters is never well-formed UTF-8
// (its lead bytes 0x81..0xFE followed by trail bytes rarely form UTF-8
// sequences), so only a very short GBK text can be taken for UTF-8;
// --encoding gbk settles that case.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quill::pack {

// The tool's side of the boundary speaks UTF-8 (command lines, terminals,
// the files a person writes), the core GBK.
std::string ToUtf8(const std::string& gbk);
std::string ToGbk(const std::string& utf8);
// Decimal digits grouped by thousands with commas: 2,147,483,648.
std::string Grouped(int64_t value);

enum class TextEncoding { kAuto, kUtf8, kGbk };

// The names of --encoding, for the option's transformer.
const std::map<std::string, TextEncoding>& TextEncodingNames();

// The text as GBK bytes. `name` (UTF-8) names the text in messages. Raises
// quill::Error naming the line: for text that is not of the encoding asked
// for (or of neither), and for a character that GBK cannot hold.
std::string PersonTextToGbk(const std::string& bytes, const std::string& name, TextEncoding encoding);

}  // namespace quill::pack
