// The install log (unit rqInstLog); the file layout is described in
// rq_inst_log.h.
#include "system/rq_inst_log.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/gzip_member.h"
#include "platform/platform.h"

namespace quill {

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

// Name for the new log beside the target, on the same volume so that the
// final replace is one rename. A name already taken is stepped over rather
// than overwritten.
std::string TemporaryNameFor(const std::string& target) {
  std::string name = target + ".tmp";
  for (int n = 1; platform::FileExists(name) || platform::DirectoryExists(name); ++n) {
    if (n > 9999) throw Error(msg::CannotCreateFile(target));
    name = target + "." + IntToStr(n) + ".tmp";
  }
  return name;
}

}  // namespace

void TKPInstallLog::SaveToStream(Stream& stream, bool compressed) const {
  WriteCounted(stream, sys_name_);
  for (const std::vector<std::string>& list : lists_) {
    const std::string text = RenderList(list);
    if (compressed) {
      WriteCounted(stream, gzip::CompressToMember(text));
    } else {
      WriteCounted(stream, text);
    }
  }
}

void TKPInstallLog::SaveToFile(const std::string& file_name, bool compressed) const {
  // The old log stays in place until the new one is complete: the new one is
  // written beside it and then moved over it in one step.
  const std::string temp_name = TemporaryNameFor(file_name);
  std::unique_ptr<Stream> file;
  try {
    file = platform::CreateFileExclusive(temp_name);
  } catch (const Error&) {
    // The user asked for the target; the helper name means nothing to them.
    throw Error(msg::CannotCreateFile(file_name));
  }
  try {
    SaveToStream(*file, compressed);
    file.reset();
  } catch (...) {
    file.reset();
    platform::DeleteFile(temp_name);
    throw;
  }
  if (!platform::ReplaceFile(temp_name, file_name)) {
    platform::DeleteFile(temp_name);
    throw Error(msg::CannotCreateFile(file_name));
  }
}

void TKPInstallLog::LoadFromStream(Stream& stream, bool compressed) {
  std::string sys_name = ReadBytes(stream, ReadLength(stream));
  std::vector<std::string> lists[3];
  for (std::vector<std::string>& list : lists) list = SplitList(ReadBlock(stream, compressed));
  sys_name_ = std::move(sys_name);
  for (int i = 0; i < 3; ++i) lists_[i] = std::move(lists[i]);
}

}  // namespace quill
