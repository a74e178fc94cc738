// The first install pass: writes the packaged files into their folders,
// reading the package strictly forward, block after block.
#include "install/force_directories.h"

#include "base/error.h"
#include "base/gbk.h"
#include "format/gzip_member.h"
#include "format/payload.h"
#include "install/engine.h"
#include "platform/platform.h"
#include "script/system_macros.h"

namespace quill {

namespace {

// True when dir ends with a backslash that is a character of its own, not
// the trail byte of a double-byte character.
bool EndsWithBackslash(const std::string& dir) {
  return !dir.empty() && gbk::LastDelimiter(dir, "\\") == dir.size() - 1;
}

// False only when a folder on the way could not be made.
bool MakeFolder(std::string dir) {
  if (dir.empty()) throw Error(msg::kUnableToCreateDirectory);
  if (EndsWithBackslash(dir)) dir.pop_back();
  if (dir.size() < 3 || platform::DirectoryExists(dir)) return true;
  // The parent keeps its delimiter ("C:\" or "C:\App\"); a text that is its
  // own parent ("xyz:") would otherwise recurse for ever.
  std::string parent = gbk::ExtractFilePath(dir);
  if (parent == dir) return true;
  return MakeFolder(parent) && platform::CreateDirectory(dir);
}

std::string InvalidStoredSize(int32_t size, const std::string& key) {
  return "Invalid stored size " + IntToStr(size) + " for " + key;
}

// Inflates the member of one compressed block straight from the package. The
// view keeps the reader inside the block, and memory stays bounded whatever
// the block's size.
void InflateBlock(Stream& package, int32_t stored_size, Stream& target) {
  int64_t start = package.Position();
  // A block cut short by the end of the package is a read error, as it is for
  // a raw block; the member reader alone would call it damaged data.
  if (package.Size() - start < stored_size) throw Error(msg::kStreamReadError);
  BoundedReader block(package, stored_size);
  gzip::ReadMember(block, target);
  // Bytes behind the member inside the block are not part of the file.
  package.SetPosition(start + stored_size);
}

}  // namespace

void ForceDirectories(const std::string& dir) { MakeFolder(dir); }

void TKPInstallerUnPak::ExtractFiles() {
  if (package_.empty() || !package_stream_) return;
  Stream& package = *package_stream_;
  package.SetPosition(offset_ex_);
  for (int i = payload::kFirstBlockRecord; i < script_.FileCount(); ++i) {
    const TKPInstallFileRecord& record = script_.File(i);
    // A negative size would move the reader backwards into blocks already
    // read; nothing of this block is touched.
    if (record.StoredSize < 0) throw Error(InvalidStoredSize(record.StoredSize, record.Key));
    if (record.Folder.empty()) {
      package.Seek(payload::kMarkerSize + int64_t{record.StoredSize}, SeekOrigin::kCurrent);
      continue;
    }
    std::string folder = ExpandSystemMacros(script_.ExpandPathMacros(record.Folder));
    if (!platform::DirectoryExists(folder)) ForceDirectories(folder);
    std::string target_path = folder + "\\" + record.TargetName;
    package.Seek(payload::kMarkerSize, SeekOrigin::kCurrent);
    if (script_.IsGroupFiltered(record.Group)) {
      package.Seek(record.StoredSize, SeekOrigin::kCurrent);
      continue;
    }
    // Deleting answers for itself whether a file was there (a missing file
    // or a folder is refused and nothing changes), and a path is looked up
    // once less for every file.
    platform::DeleteFile(target_path);
    std::unique_ptr<Stream> target = platform::CreateFileExclusive(target_path);
    if (record.Compressed == 1) {
      InflateBlock(package, record.StoredSize, *target);
    } else {
      target->CopyFrom(package, record.StoredSize);
    }
    if (record.Group != 1) log_.AddFile(target_path);
    target.reset();
    if (observer_) observer_->BytesWritten(record.StoredSize);
  }
}

}  // namespace quill
