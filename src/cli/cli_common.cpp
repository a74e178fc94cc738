#include "cli_common.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <locale>

#include "base/error.h"
#include "format/gzip_member.h"
#include "platform/platform.h"
#include "script/system_macros.h"

namespace quill::cli {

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

// ---- host files ----

std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

HostFile::HostFile(const std::string& path, Mode mode) {
  RefuseIfNotRegular(path);
  file_ = os::NativeFile::Open(FsPath(path), mode == kCreate);
  if (!file_)
    throw Error(mode == kRead ? msg::CannotOpenFile(ToGbk(path)) : msg::CannotCreateFile(ToGbk(path)));
  size_ = file_->Size();
}

HostFile::~HostFile() = default;

size_t HostFile::Read(void* buffer, size_t count) {
  if (position_ >= size_) return 0;
  size_t got = file_->ReadAt(buffer, count, position_);
  position_ += static_cast<int64_t>(got);
  return got;
}

size_t HostFile::Write(const void* buffer, size_t count) {
  size_t put = file_->WriteAt(buffer, count, position_);
  position_ += static_cast<int64_t>(put);
  if (position_ > size_) size_ = position_;
  return put;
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
  RefuseIfNotRegular(path);
  PartialFile temp(path + ".partial");
  {
    HostFile out(temp.path(), HostFile::kCreate);
    out.WriteBuffer(bytes.data(), bytes.size());
  }
  std::error_code ec;
  std::filesystem::rename(FsPath(temp.path()), FsPath(path), ec);
  if (ec) throw Error(msg::CannotCreateFile(ToGbk(path)));
  temp.Keep();
}

void RefuseIfNotRegular(const std::string& path) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(FsPath(path), ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Error(ToGbk(path) + " is not a regular file");
}

PartialFile::PartialFile(std::string path) : path_(std::move(path)), interrupt_(FsPath(path_)) {}

PartialFile::~PartialFile() {
  std::error_code ignored;
  if (!keep_) std::filesystem::remove(FsPath(path_), ignored);
}

// ---- digests ----

Md5::Md5() : state_(platform::CreateMd5()) {
  if (!state_) throw Error("MD5 is not available");
}
Md5::~Md5() = default;
void Md5::Update(const void* data, size_t size) { state_->Update(data, size); }
std::string Md5::HexUpper() { return state_->FinalHex(); }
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
  installer.script.Load(member, true);
}

std::string ReadScriptText(const std::string& path, TextEncoding encoding) {
  return PersonTextToGbk(ReadHostFile(path), path, encoding);
}

void LoadHostScript(InstallScript& script, const std::string& path, bool compressed, TextEncoding encoding) {
  MemoryStream stream(compressed ? ReadHostFile(path) : ReadScriptText(path, encoding));
  script.Load(stream, compressed);
}

std::string ExpandFolder(const InstallScript& script, const std::string& text) {
  return ExpandSystemMacros(script.ExpandPathMacros(text));
}

// ---- command registration ----

CLI::Option* AddRootOption(CLI::App* cmd, std::string& root) {
  if (os::HasHostMachine()) {
    // An empty root would install into a scratch machine that is thrown
    // away at exit: a run that "succeeds" and leaves nothing.
    return cmd->add_option("--root", root, "machine root (default ./quill-machine)")
        ->check(CLI::Validator(
            [](std::string& text) { return text.empty() ? std::string("the machine root must not be empty") : ""; },
            "DIR"));
  }
  return cmd->add_option("--root", root, "not on Windows: quill.exe works on this machine")
      ->check(CLI::Validator(
          [](std::string&) { return std::string("quill.exe works on this Windows machine; there is no machine root"); },
          ""));
}

void AddEncodingOption(CLI::App* cmd, TextEncoding& encoding) {
  cmd->add_option("--encoding", encoding, "the plain script's text: auto (UTF-8 or GBK, told apart), utf-8 or gbk")
      ->transform(CLI::CheckedTransformer(TextEncodingNames(), CLI::ignore_case));
}

void CheckExistingDirectory(CLI::Option* option) {
  option->check(CLI::Validator(
      [](std::string& text) {
        std::error_code ec;
        std::filesystem::file_status status = std::filesystem::status(FsPath(text), ec);
        if (!std::filesystem::exists(status)) return "Directory does not exist: " + text;
        if (!std::filesystem::is_directory(status)) return "Directory is actually a file: " + text;
        return std::string();
      },
      "DIR"));
}

void CheckExistingFile(CLI::Option* option) {
  option->check(CLI::Validator(
      [](std::string& text) {
        std::error_code ec;
        std::filesystem::file_status status = std::filesystem::status(FsPath(text), ec);
        if (!std::filesystem::exists(status)) return "File does not exist: " + text;
        if (std::filesystem::is_directory(status)) return "File is actually a directory: " + text;
        return std::string();
      },
      "FILE"));
}

}  // namespace quill::cli
