// The quill tool's files and interrupts on Windows: files opened by their
// UTF-16 names, the console's control handler.
#include <vector>
#include <mutex>

#include "platform/local_files.h"
#include "platform/platform.h"
#include "platform/win32/win.h"

namespace quill::platform {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  wchar_t buffer[32768];
  DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
  if (length == 0 || length >= 32768) return {};
  return fs::path(std::wstring(buffer, length)).parent_path();
}

// ---- files ----

namespace {

class HandleFile : public NativeFile {
 public:
  HandleFile(HANDLE handle, int64_t size) : handle_(handle), size_(size) {}
  ~HandleFile() override { ::CloseHandle(handle_); }
  int64_t Size() override { return size_; }
  size_t ReadAt(void* buffer, size_t count, int64_t offset) override {
    OVERLAPPED at = Position(offset);
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, Part(count), &got, &at)) return 0;
    return got;
  }
  size_t WriteAt(const void* buffer, size_t count, int64_t offset) override {
    OVERLAPPED at = Position(offset);
    DWORD put = 0;
    if (!::WriteFile(handle_, buffer, Part(count), &put, &at)) return 0;
    if (offset + put > size_) size_ = offset + put;
    return put;
  }

 private:
  static OVERLAPPED Position(int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
  }
  static DWORD Part(size_t count) { return count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count); }

  HANDLE handle_;
  int64_t size_;
};

}  // namespace

std::unique_ptr<NativeFile> NativeFile::Open(const fs::path& path, bool create) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
  HANDLE handle = create ? ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  // Devices (NUL, COM1, CON) and pipes are no files to read or write.
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) {
    ::CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<HandleFile>(handle, size.QuadPart);
}

// ---- clean-up when interrupted ----
//
// The console runs its control handler on a thread of its own; the slots are
// guarded by a lock, and the process ends as usual once the handler returns.

namespace {

struct Interrupts {
  Mutex lock;
  std::vector<fs::path> slots;  // an empty path is a free slot
};

Interrupts& TheInterrupts() {
  static Interrupts interrupts;
  return interrupts;
}

BOOL WINAPI OnControl(DWORD) {
  Interrupts& interrupts = TheInterrupts();
  std::lock_guard<Mutex> guard(interrupts.lock);
  for (const fs::path& path : interrupts.slots) {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  return FALSE;  // the default handler then ends the process
}

}  // namespace

void HandleInterrupts() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

RemoveOnInterrupt::RemoveOnInterrupt(const fs::path& path) : slot_(-1) {
  Interrupts& interrupts = TheInterrupts();
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) return;
  std::lock_guard<Mutex> guard(interrupts.lock);
  for (size_t i = 0; i < interrupts.slots.size(); ++i) {
    if (interrupts.slots[i].empty()) {
      interrupts.slots[i] = full;
      slot_ = static_cast<int>(i);
      return;
    }
  }
  interrupts.slots.push_back(full);
  slot_ = static_cast<int>(interrupts.slots.size() - 1);
}

RemoveOnInterrupt::~RemoveOnInterrupt() {
  if (slot_ < 0) return;
  Interrupts& interrupts = TheInterrupts();
  std::lock_guard<Mutex> guard(interrupts.lock);
  interrupts.slots[static_cast<size_t>(slot_)].clear();
}

}  // namespace quill::platform
