#include "format/install_log_layout.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "format/fixed_code_deflate.h"
#include "format/gzip_member.h"

namespace quill::install_log {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Every entry followed by CR LF, the last one included; "" for no entries.
std::string RenderList(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& entry : list) {
    text.append(entry);
    text.append(kLineEnd);
  }
  return text;
}

// The inverse of RenderList. A final piece without CR LF (never written by
// us) still counts as an entry rather than being dropped.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> list;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find(kLineEnd, from);
    if (end == std::string_view::npos) {
      list.emplace_back(text.substr(from));
      break;
    }
    list.emplace_back(text.substr(from, end - from));
    from = end + kLineEnd.size();
  }
  return list;
}

// A length that does not fit the 32-bit field would make the uninstaller read
// a different file than the one written.
void WriteCounted(Stream& stream, std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Error(msg::kStreamWriteError);
  }
  WriteInt32LE(stream, static_cast<int32_t>(bytes.size()));
  stream.WriteBuffer(bytes.data(), bytes.size());
}

// Reads a length field and checks it against what the stream still holds, so
// a damaged log can neither ask for a huge buffer nor read past its end.
int32_t ReadLength(Stream& stream) {
  const int32_t length = ReadInt32LE(stream);
  if (length < 0) throw Error("Invalid install log: negative length " + IntToStr(length));
  if (length > stream.Size() - stream.Position()) throw Error(msg::kStreamReadError);
  return length;
}

std::string ReadBytes(Stream& stream, int32_t length) {
  std::string bytes(static_cast<size_t>(length), '\0');
  if (length > 0) stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

std::string ReadBlock(Stream& stream, bool compressed) {
  const int32_t length = ReadLength(stream);
  if (!compressed) return ReadBytes(stream, length);
  // The member is read inside a window of the block, and the stream is set
  // behind the block whatever the member's own length says.
  const int64_t end = stream.Position() + length;
  MemoryStream text;
  {
    BoundedReader block(stream, length);
    gzip::ReadMember(block, text);
  }
  stream.SetPosition(end);
  return text.TakeData();
}

}  // namespace

void Write(Stream& stream, const Contents& contents, bool compressed) {
  WriteCounted(stream, contents.system_name);
  for (const std::vector<std::string>& list : contents.lists) {
    const std::string text = RenderList(list);
    if (compressed) {
      WriteCounted(stream, gzip::CompressToMemberWithFixedCodes(text));
    } else {
      WriteCounted(stream, text);
    }
  }
}

Contents Read(Stream& stream, bool compressed) {
  Contents contents;
  contents.system_name = ReadBytes(stream, ReadLength(stream));
  for (std::vector<std::string>& list : contents.lists) {
    list = SplitList(ReadBlock(stream, compressed));
  }
  return contents;
}

}  // namespace quill::install_log
