#include "uninstall/installed_system.h"

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"
#include "uninstall/windows_path.h"

namespace quill {

namespace {

constexpr char kNothingRemoved[] = "; nothing was removed";
// Far beyond the log of any real install (a hundred thousand files make a
// few megabytes); a bigger file is no log, and is not read into memory.
constexpr int64_t kLargestLog = int64_t{256} << 20;

// Which form a log has, told from its first bytes: compressed when block 0
// starts like a gzip member. Block 0 of a plain log is the file list's text,
// a path, which never starts with those bytes; an empty plain list has no
// bytes at all.
bool LooksCompressed(std::string_view bytes) {
  // SysName's length and bytes, block 0's length, then block 0.
  if (bytes.size() < 4) return false;
  const auto name_length = static_cast<int32_t>(GetUInt32LE(reinterpret_cast<const unsigned char*>(bytes.data())));
  if (name_length < 0 || static_cast<uint64_t>(name_length) + 8 > bytes.size()) return false;
  return bytes.substr(static_cast<size_t>(name_length) + 8).starts_with(std::string_view("\x1F\x8B\x08", 3));
}

std::string ReadWhole(const std::string& log_path) {
  if (!platform::FileExists(log_path)) {
    throw Error("There is no install log " + log_path + kNothingRemoved);
  }
  std::unique_ptr<Stream> file = platform::OpenFileShared(log_path);
  const int64_t size = file->Size();
  if (size > kLargestLog) {
    throw Error("The install log " + log_path + " is damaged (it is larger than any install log)" + kNothingRemoved);
  }
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (!bytes.empty()) file->ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

InstalledSystem ReadInstalledSystem(const std::string& log_path) {
  InstalledSystem system;
  system.log_path = log_path;
  const std::string bytes = ReadWhole(log_path);
  system.compressed = LooksCompressed(bytes);
  MemoryStream stream(bytes);
  try {
    system.contents = install_log::Read(stream, system.compressed);
    if (stream.Position() != stream.Size()) throw Error("bytes after the end of the log");
  } catch (const Error& e) {
    throw Error("The install log " + log_path + " is damaged (" + e.message() + ")" + kNothingRemoved);
  }
  bool names_itself = false;
  for (const std::string& file : system.files()) names_itself = names_itself || windows_path::Same(file, log_path);
  if (!names_itself) {
    throw Error("The install log " + log_path +
                " does not belong to an install in its folder (its file list does not name it)" + kNothingRemoved);
  }
  return system;
}

}  // namespace quill
