// The quill tool's files and interrupts on Linux: POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/local_files.h"

namespace quill::platform {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

// ---- clean-up when interrupted ----
//
// The handler may run at any moment, so it uses only async-signal-safe calls
// and fixed storage: a slot holds a path and is armed once the path is whole.
// Threads block the signals (platform::Thread::Start), so the handler runs on
// the main thread and never while a slot is rewritten there.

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

}  // namespace quill::platform
