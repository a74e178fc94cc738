// The quill tool's own files: its inputs and outputs, named by paths of the
// system it runs on (UTF-8), outside any machine the engine works on. Never
// linked into the Windows programs that users run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/stream.h"

namespace quill::platform {

// A UTF-8 path as std::filesystem takes it: a path made from a plain
// std::string would take the ANSI code page on Windows instead.
std::filesystem::path LocalPath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

// The system's file, read and written at an offset; see LocalFile.
class NativeFile {
 public:
  // nullptr when the file cannot be opened / created or is no regular file
  // (a folder, a FIFO, a device); opening never waits for a FIFO's writer.
  static std::unique_ptr<NativeFile> Open(const std::filesystem::path& path, bool create);
  virtual ~NativeFile() = default;
  virtual int64_t Size() = 0;
  // The count done, 0 at the end or on failure.
  virtual size_t ReadAt(void* buffer, size_t count, int64_t offset) = 0;
  virtual size_t WriteAt(const void* buffer, size_t count, int64_t offset) = 0;
};

// A file of the tool as a Stream: opened read-only, or created (truncated)
// for reading and writing.
class LocalFile : public Stream {
 public:
  enum Mode { kRead, kCreate };
  // Raises "Cannot open file %s" / "Cannot create file %s".
  explicit LocalFile(const std::string& path, Mode mode = kRead);
  ~LocalFile() override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t Size() override { return size_; }

 private:
  std::unique_ptr<NativeFile> file_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

std::string ReadLocalFile(const std::string& path);
// Writes beside the target and renames over it, so a failure leaves no
// half-written file under the target's name.
void WriteLocalFile(const std::string& path, const std::string& bytes);

// Raises "%s is not a regular file" for a path that names a folder, a FIFO,
// a device: the tool reads and writes files only (reading a FIFO would wait
// for ever, and renaming over a device would replace it).
void RefuseIfNotRegular(const std::string& path);

// ---- clean-up when interrupted ----

// From the start of main: Ctrl+C and termination requests (SIGINT, SIGTERM;
// the console's close events on Windows) end the run as usual, after removing
// what the live RemoveOnInterrupt objects name.
void HandleInterrupts();

// Names a file or folder (with all in it) that the tool is making and that
// must not outlive an interrupted run: a partial output, a scratch machine.
class RemoveOnInterrupt {
 public:
  explicit RemoveOnInterrupt(const std::filesystem::path& path);
  ~RemoveOnInterrupt();
  RemoveOnInterrupt(const RemoveOnInterrupt&) = delete;
  RemoveOnInterrupt& operator=(const RemoveOnInterrupt&) = delete;

 private:
  int slot_;
};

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
  RemoveOnInterrupt interrupt_;
  bool keep_ = false;
};

// The folder of the running program, or "" when unknown.
std::filesystem::path ProgramFolder();

}  // namespace quill::platform
