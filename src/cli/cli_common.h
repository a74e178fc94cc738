// Helpers shared by the quill tool's commands: host files, text at the
// command-line boundary, the machine the engine works on, MD5 digests and the
// reading of an installer's payload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "os.h"
#include "platform/platform.h"
#include "script/install_script.h"
#include "text_encoding.h"

namespace CLI {
class App;
class Option;
}

namespace quill::cli {

// ---- text: the command line and the terminal speak UTF-8, the core GBK ----
std::string ToUtf8(const std::string& gbk);
std::string ToGbk(const std::string& utf8);
// Decimal digits grouped by thousands with commas: 2,147,483,648.
std::string Grouped(int64_t value);

// ---- host files (the tool's own inputs and outputs, outside any machine) ----

// Paths on the command line are UTF-8; a std::filesystem::path made from a
// plain std::string would take the ANSI code page on Windows instead.
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

// A file of the host, as a Stream: opened read-only, or created (truncated)
// for reading and writing.
class HostFile : public Stream {
 public:
  enum Mode { kRead, kCreate };
  // Raises "Cannot open file %s" / "Cannot create file %s".
  explicit HostFile(const std::string& path, Mode mode = kRead);
  ~HostFile() override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return size_; }

 private:
  std::unique_ptr<os::NativeFile> file_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

std::string ReadHostFile(const std::string& path);
// Writes beside the target and renames over it, so a failure leaves no
// half-written file under the target's name.
void WriteHostFile(const std::string& path, const std::string& bytes);

// Raises "%s is not a regular file" for a path that names a folder, a FIFO,
// a device: the tool reads and writes files only (reading a FIFO would wait
// for ever, and renaming over a device would replace it).
void RefuseIfNotRegular(const std::string& path);

// A file the tool is writing: removed again unless kept, also when the run
// fails or is interrupted, so nothing half-written is left behind.
class PartialFile {
 public:
  explicit PartialFile(std::string path);  // UTF-8
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  os::RemoveOnInterrupt interrupt_;
  bool keep_ = false;
};

// ---- the machine the core works on ----

// The default machine root, a folder the user can find.
inline constexpr const char kDefaultMachineRoot[] = "quill-machine";

// Selects the machine for this run. An empty root picks a private scratch
// machine in the host's temporary folder that is removed again at exit: the
// commands that only look at files still need a temporary folder for the
// script's text round trip. On Windows the machine is this one and a root
// is refused.
inline void UseMachine(const std::string& root) { os::UseMachine(root); }

// ---- digests ----
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void Update(const void* data, size_t size);
  std::string HexUpper();  // 32 upper-case hex digits; ends the digest

 private:
  std::unique_ptr<platform::Md5> state_;
};
std::string Md5Hex(std::string_view data);

// A write-only Stream that digests and counts what it is given (the target
// of an inflate whose bytes need not be kept).
class Md5Sink : public Stream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Count() const { return count_; }
  std::string HexUpper() { return md5_.HexUpper(); }

 private:
  Md5 md5_;
  int64_t count_ = 0;
};

// ---- installers ----

// An installer opened for reading: its script and where its blocks begin.
struct Installer {
  std::unique_ptr<HostFile> file;
  InstallScript script;
  int32_t offset = 0;
  int32_t offset_ex = 0;
};
// Reads the script block as the engine's LoadScript does; a negative script
// length is refused.
void OpenInstaller(Installer& installer, const std::string& path, int32_t offset);

// A script file of the host as the GBK text the core reads: a plain script
// that a person wrote, in UTF-8 or GBK (text_encoding.h).
std::string ReadScriptText(const std::string& path, TextEncoding encoding);
// Loads a script file of the host: plain (ReadScriptText), or as one gzip
// member, which holds GBK as in an installer.
void LoadHostScript(InstallScript& script, const std::string& path, bool compressed,
                    TextEncoding encoding = TextEncoding::kAuto);
// --encoding of the commands that read a plain script.
void AddEncodingOption(CLI::App* cmd, TextEncoding& encoding);

// The folder text expanded as extraction does: system macros over path macros.
std::string ExpandFolder(const InstallScript& script, const std::string& text);

// Thrown by a command that ends with a non-zero exit code after it has
// printed its own findings (verify's list of bad blocks, pack --strict).
struct ExitStatus {
  int code;
};

// ---- command registration ----

// --root DIR of the commands that work on a machine. On Windows the machine
// is this one: the option is there only to refuse itself with a clear word.
CLI::Option* AddRootOption(CLI::App* cmd, std::string& root);
// Validators that read their argument as UTF-8 (CLI11's own take the ANSI
// code page on Windows).
void CheckExistingDirectory(CLI::Option* option);
void CheckExistingFile(CLI::Option* option);

void AddScriptCommands(CLI::App& app);
void AddPackCommand(CLI::App& app);
void AddNewCommand(CLI::App& app);
void AddInspectCommands(CLI::App& app);
void AddInstallCommands(CLI::App& app);
void AddUninstallCommand(CLI::App& app);

}  // namespace quill::cli
