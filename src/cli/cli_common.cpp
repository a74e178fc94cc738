#include "cli_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "engine/gzip_member.h"
#include "platform/host/machine.h"
#include "platform/platform.h"
#include "script/rq_common_funcs.h"

namespace quill::cli {

std::string ToUtf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }
std::string ToGbk(const std::string& utf8) { return platform::Utf8ToGbk(utf8); }

// ---- host files ----

HostFile::HostFile(const std::string& path, Mode mode) {
  fd_ = mode == kRead ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                      : ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (fd_ >= 0) ::close(fd_);
    throw Error(mode == kRead ? msg::CannotOpenFile(ToGbk(path)) : msg::CannotCreateFile(ToGbk(path)));
  }
  size_ = st.st_size;
}

HostFile::~HostFile() { ::close(fd_); }

size_t HostFile::Read(void* buffer, size_t count) {
  if (position_ >= size_) return 0;
  ssize_t got;
  do {
    got = ::pread(fd_, buffer, count, position_);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;
  position_ += got;
  return static_cast<size_t>(got);
}

size_t HostFile::Write(const void* buffer, size_t count) {
  ssize_t put;
  do {
    put = ::pwrite(fd_, buffer, count, position_);
  } while (put < 0 && errno == EINTR);
  if (put <= 0) return 0;
  position_ += put;
  if (position_ > size_) size_ = position_;
  return static_cast<size_t>(put);
}

int64_t HostFile::Seek(int64_t offset, SeekOrigin origin) {
  int64_t base = origin == SeekOrigin::kBegin ? 0 : origin == SeekOrigin::kCurrent ? position_ : size_;
  position_ = base + offset < 0 ? 0 : base + offset;
  return position_;
}

std::string ReadHostFile(const std::string& path) {
  HostFile file(path);
  std::string bytes(static_cast<size_t>(file.Size()), '\0');
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(msg::CannotCreateFile(ToGbk(path)));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      throw Error(msg::kStreamWriteError);
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw Error(msg::CannotCreateFile(ToGbk(path)));
  }
}

// ---- machine ----

namespace {
std::string g_scratch_root;
void RemoveScratch() {
  std::error_code ignored;
  if (!g_scratch_root.empty()) std::filesystem::remove_all(g_scratch_root, ignored);
}
}  // namespace

void UseMachine(const std::string& root) {
  if (!root.empty()) {
    std::filesystem::create_directories(root);
    host::SetMachineRoot(std::filesystem::absolute(root).string());
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "quill-scratch-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw Error("Cannot create a scratch machine in " + pattern);
  g_scratch_root = pattern;
  std::atexit(RemoveScratch);
  host::SetMachineRoot(pattern);
}

// ---- digests ----

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1)
    throw Error("MD5 is not available");
}
Md5::~Md5() { EVP_MD_CTX_free(ctx_); }
void Md5::Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
std::string Md5::HexUpper() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest, &length);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}
std::string Md5Hex(std::string_view data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  return md5.HexUpper();
}

size_t Md5Sink::Write(const void* buffer, size_t count) {
  md5_.Update(buffer, count);
  count_ += static_cast<int64_t>(count);
  return count;
}

int64_t Md5Sink::Seek(int64_t offset, SeekOrigin origin) {
  // Only the current position can be asked for; the bytes are gone.
  int64_t target = origin == SeekOrigin::kBegin ? offset : count_ + offset;
  if (target != count_) throw Error("the digest of an inflated block cannot be re-read");
  return count_;
}

// ---- installers ----

void OpenInstaller(Installer& installer, const std::string& path, int32_t offset) {
  installer.file = std::make_unique<HostFile>(path);
  installer.offset = offset;
  HostFile& file = *installer.file;
  file.SetPosition(int64_t{offset} + 32);
  int32_t length = ReadInt32LE(file);
  if (length < 0) throw Error("Invalid script length " + std::to_string(length));
  installer.offset_ex = static_cast<int32_t>(int64_t{offset} + length + 36);
  MemoryStream member;
  member.CopyFrom(file, length);
  member.SetPosition(0);
  installer.script.LoadFromStream(member, true);
}

void LoadHostScript(TKPInstallerScriptFile& script, const std::string& path, bool compressed) {
  MemoryStream stream(ReadHostFile(path));
  script.LoadFromStream(stream, compressed);
}

std::string ExpandFolder(const TKPInstallerScriptFile& script, const std::string& text) {
  return ExpandSystemMacros(script.ExpandPathMacros(text));
}

}  // namespace quill::cli
