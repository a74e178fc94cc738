// The first install pass: writes the packaged files into their folders,
// reading the package strictly forward, block after block.
#include "install/force_directories.h"

#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "format/gzip_member.h"
#include "format/payload.h"
#include "install/engine.h"
#include "platform/platform.h"
#include "script/system_macros.h"

namespace quill {

namespace {

// Makes dir and its missing parents by the rules of ForceDirectories. Every
// parent is a prefix of dir that ends at one of its delimiters, so one scan
// finds them all: the work grows with the depth, not with its square, and
// nothing recurses however deep the path.
bool MakeFolder(const std::string& dir) {
  std::vector<size_t> delimiters;  // '\\' and ':', never a trail byte
  for (size_t i = 0; i < dir.size(); i += gbk::CharLength(dir, i))
    if (dir[i] == '\\' || dir[i] == ':') delimiters.push_back(i);
  size_t below = delimiters.size();  // delimiters[below - 1] is the last one inside the text
  std::vector<size_t> missing;       // lengths of the folders to make, deepest first
  for (size_t length = dir.size();;) {
    if (length == 0) throw Error(msg::kUnableToCreateDirectory);
    while (below > 0 && delimiters[below - 1] >= length) --below;
    if (below > 0 && delimiters[below - 1] == length - 1 && dir[length - 1] == '\\') {
      --length;  // one trailing backslash goes
      --below;
    }
    if (length < 3 || platform::DirectoryExists(dir.substr(0, length))) break;
    // The parent keeps its delimiter ("C:\\" or "C:\\App\\"); a text that is
    // its own parent ("xyz:") has nothing above it to make.
    size_t parent = below > 0 ? delimiters[below - 1] + 1 : 0;
    if (parent == length) break;
    missing.push_back(length);
    length = parent;
  }
  // A folder that cannot be made ends the attempt quietly.
  for (size_t i = missing.size(); i-- > 0;)
    if (!platform::CreateDirectory(dir.substr(0, missing[i]))) return false;
  return true;
}

std::string InvalidStoredSize(int32_t size, const std::string& key) {
  return "Invalid stored size " + IntToStr(size) + " for " + key;
}

// A package cut short fails wherever the cut falls: in a block that is
// written, in one that is passed over, and inside a marker, where seeking
// alone would run past the end unnoticed and an empty last block would then
// "install". Checked before the block's folder or file is touched.
void RequireWholeBlock(Stream& package, int32_t stored_size) {
  if (package.Size() - package.Position() < payload::kMarkerSize + int64_t{stored_size})
    throw Error(msg::kStreamReadError);
}

// Inflates the member of one compressed block straight from the package. The
// view keeps the reader inside the block, and memory stays bounded whatever
// the block's size.
void InflateBlock(Stream& package, int32_t stored_size, Stream& target) {
  int64_t start = package.Position();
  BoundedReader block(package, stored_size);
  gzip::ReadMember(block, target);
  // Bytes behind the member inside the block are not part of the file.
  package.SetPosition(start + stored_size);
}

// Passes what it reads from the package through an MD5 on the way, so a raw
// block is checked in the one pass that copies it.
class DigestingReader : public Stream {
 public:
  DigestingReader(Stream& base, platform::Md5& md5) : base_(base), md5_(md5) {}
  size_t Read(void* buffer, size_t count) override {
    size_t got = base_.Read(buffer, count);
    md5_.Update(buffer, got);
    return got;
  }
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return base_.Seek(offset, origin); }

 private:
  Stream& base_;
  platform::Md5& md5_;
};

// Copies a raw block into the target. A record that carries a StoredMD5 has
// the bytes checked against it (an empty one is not checked: the field is
// optional for a package); a mismatch fails the install naming the file.
void CopyRawBlock(Stream& package, const TKPInstallFileRecord& record, Stream& target,
                  const std::string& target_path) {
  std::unique_ptr<platform::Md5> md5;
  if (!record.StoredMD5.empty()) md5 = platform::CreateMd5();
  if (!md5) {
    target.CopyFrom(package, record.StoredSize);
    return;
  }
  DigestingReader reader(package, *md5);
  target.CopyFrom(reader, record.StoredSize);
  if (!gbk::SameTextAscii(md5->FinalHex(), record.StoredMD5))
    throw Error("The file " + target_path + " does not match its MD5 digest: the installer is damaged");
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
    RequireWholeBlock(package, record.StoredSize);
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
      CopyRawBlock(package, record, *target, target_path);
    }
    if (record.Group != 1) log_.AddFile(target_path);
    target.reset();
    if (observer_) observer_->BytesWritten(record.StoredSize);
  }
}

}  // namespace quill
