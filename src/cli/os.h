// What the quill tool does differently per OS. CMake compiles exactly one of
// os_posix.cpp (Linux: the commands work on a host machine, a folder that
// stands for Windows) and os_windows.cpp (Windows: they work on this machine).
// Texts here are UTF-8 unless said otherwise; Windows paths for the core are
// GBK as everywhere in the core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quill::cli::os {

class RemoveOnInterrupt;

// The command line as UTF-8 texts, the program name first. Also switches
// the terminal to UTF-8 where that needs doing.
std::vector<std::string> Arguments(int argc, char** argv);

bool StderrIsTerminal();

// The folder of the running quill program, or "" when unknown.
std::filesystem::path ProgramFolder();

// ---- the machine the core works on ----

// True when install, expand and reg work on a host machine (--root).
bool HasHostMachine();

// Selects the machine for this run: see cli_common.h UseMachine.
void UseMachine(const std::string& root);

// " (machine ROOT)" for a host machine, "" on the real one.
std::string MachineNote();

// Where a Windows path (GBK) of the machine is in this process's file system.
std::filesystem::path NativePath(const std::string& windows_path);

// The installer file made reachable by a Windows path (GBK) for the engine,
// for as long as the object lives.
class PackageAccess {
 public:
  explicit PackageAccess(const std::string& installer);  // UTF-8 path
  ~PackageAccess();
  PackageAccess(const PackageAccess&) = delete;
  PackageAccess& operator=(const PackageAccess&) = delete;
  const std::string& WindowsPath() const { return windows_path_; }

 private:
  std::string windows_path_;
  std::string staged_;  // a link or copy made for the machine, removed again
  std::unique_ptr<RemoveOnInterrupt> interrupt_;
};

// The machine's registry text (REGEDIT4, UTF-8, "\n" line ends) of a key and
// its sub-keys, "" for all of it; "" when the key does not exist. Raises
// quill::Error where the registry cannot be listed this way.
std::string RegistryText(const std::string& key);

// One value as a REGEDIT4 value line ("\"Name\"=\"text\"", "@=...",
// "\"Name\"=dword:0000002a"), or "" when it is not there. `key` starts with
// its root's full name.
std::string RegistryValueLine(const std::string& key, const std::string& value_name);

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

// ---- files of the tool's own inputs and outputs ----
class NativeFile {
 public:
  // nullptr when the file cannot be opened / created or is no regular file
  // (a folder, a FIFO, a device); opening never waits for a FIFO's writer.
  static std::unique_ptr<NativeFile> Open(const std::filesystem::path& path, bool create);
  virtual ~NativeFile() = default;
  virtual int64_t Size() = 0;
  // Reads/writes at an offset; the count done, 0 at the end or on failure.
  virtual size_t ReadAt(void* buffer, size_t count, int64_t offset) = 0;
  virtual size_t WriteAt(const void* buffer, size_t count, int64_t offset) = 0;
};

// ---- threads ----
// A lock and a condition with the members std::lock_guard, std::unique_lock
// and the packer's waits need; the compiler's Windows runtime has no
// std::mutex or std::thread.
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class Condition;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  template <class Lock, class Predicate>
  void wait(Lock& lock, Predicate ready) {
    while (!ready()) Wait(*lock.mutex());
  }
  void notify_all();

 private:
  void Wait(Mutex& locked);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Thread {
 public:
  template <class Function>
  explicit Thread(Function function) {
    Start(std::make_unique<Body<Function>>(std::move(function)));
  }
  Thread(Thread&& other) noexcept;
  ~Thread();  // the thread must have been joined
  void join();

  struct Runnable {
    virtual ~Runnable() = default;
    virtual void Run() = 0;
  };

 private:
  template <class Function>
  struct Body : Runnable {
    explicit Body(Function f) : function(std::move(f)) {}
    void Run() override { function(); }
    Function function;
  };
  void Start(std::unique_ptr<Runnable> body);
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared_ptr: complete only in the OS file
};

unsigned HardwareThreads();  // at least 1

}  // namespace quill::cli::os
