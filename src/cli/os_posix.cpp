// The quill tool on Linux: a host machine stands for Windows; files and
// threads are POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "cli_common.h"
#include "os.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::cli::os {

namespace fs = std::filesystem;

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// ---- the host machine ----

namespace {
std::string g_scratch_root;
RemoveOnInterrupt* g_scratch_interrupt = nullptr;
void RemoveScratch() {
  std::error_code ignored;
  if (!g_scratch_root.empty()) fs::remove_all(g_scratch_root, ignored);
}
}  // namespace

bool HasHostMachine() { return true; }

void UseMachine(const std::string& root) {
  if (!root.empty()) {
    fs::create_directories(root);
    host::SetMachineRoot(fs::absolute(root).string());
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "quill-scratch-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw Error("Cannot create a scratch machine in " + pattern);
  g_scratch_root = pattern;
  std::atexit(RemoveScratch);
  g_scratch_interrupt = new RemoveOnInterrupt(pattern);  // lives as long as the scratch machine
  host::SetMachineRoot(pattern);
}

std::string MachineNote() { return " (machine " + host::MachineRoot() + ")"; }

fs::path NativePath(const std::string& windows_path) { return host::MapPath(windows_path); }

// The installer is reached from inside the machine through a link in its
// temporary folder.
PackageAccess::PackageAccess(const std::string& installer) {
  HostFile check(installer);  // the user's path in the message, not the link's
  windows_path_ = platform::TempDirectory() + "quill-package-" + std::to_string(::getpid()) + ".exe";
  staged_ = host::MapPath(windows_path_);
  std::error_code ec;
  fs::remove(staged_, ec);
  interrupt_ = std::make_unique<RemoveOnInterrupt>(staged_);
  fs::create_symlink(fs::absolute(installer), staged_, ec);
  if (ec) fs::copy_file(installer, staged_, fs::copy_options::overwrite_existing);
}

PackageAccess::~PackageAccess() {
  std::error_code ec;
  fs::remove(staged_, ec);
}

// ---- the registry file ----

namespace {

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string EscapeRegName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string RegistryText(const std::string& key) {
  std::string text = ToUtf8(host::RegistryText(ToGbk(key)));
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string RegistryValueLine(const std::string& key, const std::string& value_name) {
  std::string prefix = value_name.empty() ? "@=" : "\"" + EscapeRegName(value_name) + "\"=";
  std::istringstream in(RegistryText(""));
  std::string line;
  bool in_key = false;
  while (std::getline(in, line)) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      in_key = SameAscii(line.substr(1, line.size() - 2), key);
    else if (in_key && line.starts_with(prefix))
      return line;
  }
  return "";
}

// ---- clean-up when interrupted ----
//
// The handler may run at any moment, so it uses only async-signal-safe calls
// and fixed storage: a slot holds a path and is armed once the path is whole.
// Workers block the signals (Thread::Start), so the handler runs on the main
// thread and never while a slot is rewritten there.

namespace {

struct InterruptSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
  char path[4096];
};
InterruptSlot g_slots[16];

// unlinkat and a walk with getdents64: what a signal handler may do.
void RemoveTree(int at, const char* name, int depth) {
  if (::unlinkat(at, name, 0) == 0 || depth > 64) return;
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[2048];
  // Entries removed while the folder is read may hide others: read it again
  // until a pass finds nothing left.
  for (bool removed = true; removed;) {
    removed = false;
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at_byte = 0; at_byte < n;) {
        auto* entry = reinterpret_cast<struct dirent64*>(buffer + at_byte);
        at_byte += entry->d_reclen;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        RemoveTree(fd, entry->d_name, depth + 1);
        removed = true;
      }
    }
  }
  ::close(fd);
  ::unlinkat(at, name, AT_REMOVEDIR);
}

void OnInterrupt(int signal_number) {
  for (InterruptSlot& slot : g_slots)
    if (slot.state.load() == 2) RemoveTree(AT_FDCWD, slot.path, 0);
  // End the way the signal would have ended the run.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void HandleInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

RemoveOnInterrupt::RemoveOnInterrupt(const fs::path& path) : slot_(-1) {
  std::error_code ec;
  std::string text = fs::absolute(path, ec).string();
  if (ec || text.size() >= sizeof g_slots[0].path) return;  // too long to hold: left to the normal clean-up
  for (int i = 0; i < static_cast<int>(std::size(g_slots)); ++i) {
    int free_state = 0;
    if (!g_slots[i].state.compare_exchange_strong(free_state, 1)) continue;
    std::memcpy(g_slots[i].path, text.c_str(), text.size() + 1);
    g_slots[i].state.store(2);
    slot_ = i;
    return;
  }
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  if (slot_ >= 0) g_slots[slot_].state.store(0);
}

// ---- files ----

namespace {
class FdFile : public NativeFile {
 public:
  FdFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~FdFile() override { ::close(fd_); }
  int64_t Size() override { return size_; }
  size_t ReadAt(void* buffer, size_t count, int64_t offset) override {
    ssize_t got;
    do {
      got = ::pread(fd_, buffer, count, offset);
    } while (got < 0 && errno == EINTR);
    return got <= 0 ? 0 : static_cast<size_t>(got);
  }
  size_t WriteAt(const void* buffer, size_t count, int64_t offset) override {
    ssize_t put;
    do {
      put = ::pwrite(fd_, buffer, count, offset);
    } while (put < 0 && errno == EINTR);
    if (put <= 0) return 0;
    if (offset + put > size_) size_ = offset + put;
    return static_cast<size_t>(put);
  }

 private:
  int fd_;
  int64_t size_;
};
}  // namespace

std::unique_ptr<NativeFile> NativeFile::Open(const fs::path& path, bool create) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be
  // refused. O_TRUNC waits until the file is known to be a regular one.
  int fd = create ? ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644)
                  : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 && (!create || ::ftruncate(fd, 0) == 0);
  if (!ok) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_unique<FdFile>(fd, create ? 0 : st.st_size);
}

// ---- threads ----

struct Mutex::Impl {
  std::mutex mutex;
};
Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}
Mutex::~Mutex() = default;
void Mutex::lock() { impl_->mutex.lock(); }
void Mutex::unlock() { impl_->mutex.unlock(); }

struct Condition::Impl {
  std::condition_variable_any condition;
};
Condition::Condition() : impl_(std::make_unique<Impl>()) {}
Condition::~Condition() = default;
void Condition::Wait(Mutex& locked) { impl_->condition.wait(locked.impl_->mutex); }
void Condition::notify_all() { impl_->condition.notify_all(); }

struct Thread::Impl {
  std::unique_ptr<Runnable> body;
  std::thread thread;
};
void Thread::Start(std::unique_ptr<Runnable> body) {
  impl_ = std::make_shared<Impl>();
  impl_->body = std::move(body);
  // The thread inherits a mask that blocks the interrupt signals, so their
  // handler runs on the main thread (see HandleInterrupts).
  sigset_t block, old;
  sigemptyset(&block);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  try {
    impl_->thread = std::thread([impl = impl_.get()] { impl->body->Run(); });
  } catch (const std::system_error&) {
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw Error("Cannot start a thread");
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
Thread::Thread(Thread&& other) noexcept = default;
Thread::~Thread() = default;
void Thread::join() { impl_->thread.join(); }

unsigned HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quill::cli::os
