// The quill tool's files, over the system's own file calls (NativeFile).
#include "platform/local_files.h"

#include "base/error.h"
#include "platform/platform.h"

namespace quill::platform {

std::filesystem::path LocalPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

LocalFile::LocalFile(const std::string& path, Mode mode) {
  RefuseIfNotRegular(path);
  file_ = NativeFile::Open(LocalPath(path), mode == kCreate);
  if (!file_)
    throw Error(mode == kRead ? msg::CannotOpenFile(Utf8ToGbk(path)) : msg::CannotCreateFile(Utf8ToGbk(path)));
  size_ = file_->Size();
}

LocalFile::~LocalFile() = default;

size_t LocalFile::Read(void* buffer, size_t count) {
  if (position_ >= size_) return 0;
  size_t got = file_->ReadAt(buffer, count, position_);
  position_ += static_cast<int64_t>(got);
  return got;
}

size_t LocalFile::Write(const void* buffer, size_t count) {
  size_t put = file_->WriteAt(buffer, count, position_);
  position_ += static_cast<int64_t>(put);
  if (position_ > size_) size_ = position_;
  return put;
}

int64_t LocalFile::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::kBegin ? 0 : origin == SeekOrigin::kCurrent ? position_ : size_;
  position_ = base + offset < 0 ? 0 : base + offset;
  return position_;
}

std::string ReadLocalFile(const std::string& path) {
  LocalFile file(path);
  std::string bytes(static_cast<size_t>(file.Size()), '\0');
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void WriteLocalFile(const std::string& path, const std::string& bytes) {
  RefuseIfNotRegular(path);
  PartialFile temp(path + ".partial");
  {
    LocalFile out(temp.path(), LocalFile::kCreate);
    out.WriteBuffer(bytes.data(), bytes.size());
  }
  std::error_code ec;
  std::filesystem::rename(LocalPath(temp.path()), LocalPath(path), ec);
  if (ec) throw Error(msg::CannotCreateFile(Utf8ToGbk(path)));
  temp.Keep();
}

void RefuseIfNotRegular(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(LocalPath(path), ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Error(Utf8ToGbk(path) + " is not a regular file");
}

PartialFile::PartialFile(std::string path) : path_(std::move(path)), interrupt_(LocalPath(path_)) {}

PartialFile::~PartialFile() {
  std::error_code ignored;
  if (!keep_) std::filesystem::remove(LocalPath(path_), ignored);
}

}  // namespace quill::platform
