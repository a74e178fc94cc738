// The quill tool on Windows: the commands work on this machine, files are
// opened by their UTF-16 names and threads are the system's own (the
// compiler's win32 thread model has no std::thread).
#include <windows.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>

#include "base/error.h"
#include "cli_common.h"
#include "os.h"
#include "platform/platform.h"

namespace quill::cli::os {

namespace fs = std::filesystem;

namespace {

std::string Utf8(const wchar_t* text, int length) {
  if (length == 0) return "";
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int length = static_cast<int>(utf8.size());
  int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), size);
  return out;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  // The narrow argv went through the ANSI code page and may have lost
  // characters: take the UTF-16 command line instead.
  ::SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i], static_cast<int>(wcslen(wide[i]))));
  ::LocalFree(wide);
  return args;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

fs::path ProgramFolder() {
  wchar_t buffer[32768];
  DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
  if (length == 0 || length >= 32768) return {};
  return fs::path(std::wstring(buffer, length)).parent_path();
}

// ---- this machine ----

bool HasHostMachine() { return false; }

void UseMachine(const std::string& root) {
  if (!root.empty()) throw Error("quill.exe works on this Windows machine; there is no machine root");
}

std::string MachineNote() { return ""; }

fs::path NativePath(const std::string& windows_path) { return FsPath(ToUtf8(windows_path)); }

// The engine opens its package by a GBK name. A path that GBK cannot spell
// is reached through a copy in the temporary folder.
PackageAccess::PackageAccess(const std::string& installer) {
  HostFile check(installer);
  std::string full = Utf8Path(fs::absolute(FsPath(installer)));
  windows_path_ = ToGbk(full);
  if (ToUtf8(windows_path_) == full) return;
  windows_path_ = platform::TempDirectory() + "quill-package-" + std::to_string(::GetCurrentProcessId()) + ".exe";
  staged_ = ToUtf8(windows_path_);
  interrupt_ = std::make_unique<RemoveOnInterrupt>(FsPath(staged_));
  fs::copy_file(FsPath(full), FsPath(staged_), fs::copy_options::overwrite_existing);
}

PackageAccess::~PackageAccess() {
  std::error_code ec;
  if (!staged_.empty()) fs::remove(FsPath(staged_), ec);
}

// ---- registry ----

std::string RegistryText(const std::string&) {
  throw Error("quill reg lists a host machine's registry and is not available on Windows; use regedit");
}

namespace {

HKEY RootOf(const std::string& name) {
  static const struct {
    const char* name;
    HKEY key;
  } kRoots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKEY_USERS", HKEY_USERS},
                {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
  for (const auto& root : kRoots)
    if (_stricmp(root.name, name.c_str()) == 0) return root.key;
  return nullptr;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ValueText(DWORD type, const std::vector<BYTE>& data) {
  char buffer[32];
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    std::snprintf(buffer, sizeof buffer, "dword:%08x", value);
    return buffer;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
    size_t length = data.size() / sizeof(wchar_t);
    while (length > 0 && text[length - 1] == L'\0') --length;
    return Quoted(Utf8(text, static_cast<int>(length)));
  }
  std::string out = "hex(" + std::to_string(type) + "):";
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", data[i]);
    out += buffer;
  }
  return out;
}

}  // namespace

std::string RegistryValueLine(const std::string& key, const std::string& value_name) {
  size_t cut = key.find('\\');
  HKEY root = RootOf(key.substr(0, cut));
  if (root == nullptr) return "";
  std::wstring path = cut == std::string::npos ? L"" : Wide(key.substr(cut + 1));
  HKEY handle;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return "";
  std::wstring name = Wide(value_name);
  DWORD type = 0, size = 0;
  std::vector<BYTE> data;
  LONG rc = ::RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.resize(size);
    rc = ::RegQueryValueExW(handle, name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
  }
  ::RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return "";
  return (value_name.empty() ? "@" : Quoted(value_name)) + "=" + ValueText(type, data);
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

// ---- threads ----

struct Mutex::Impl {
  SRWLOCK lock = SRWLOCK_INIT;
};
Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}
Mutex::~Mutex() = default;
void Mutex::lock() { ::AcquireSRWLockExclusive(&impl_->lock); }
void Mutex::unlock() { ::ReleaseSRWLockExclusive(&impl_->lock); }

struct Condition::Impl {
  CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};
Condition::Condition() : impl_(std::make_unique<Impl>()) {}
Condition::~Condition() = default;
void Condition::Wait(Mutex& locked) {
  ::SleepConditionVariableSRW(&impl_->condition, &locked.impl_->lock, INFINITE, 0);
}
void Condition::notify_all() { ::WakeAllConditionVariable(&impl_->condition); }

struct Thread::Impl {
  std::unique_ptr<Runnable> body;
  HANDLE handle = nullptr;
};

namespace {
unsigned __stdcall RunThread(void* body) {
  static_cast<Thread::Runnable*>(body)->Run();
  return 0;
}
}  // namespace

void Thread::Start(std::unique_ptr<Runnable> body) {
  impl_ = std::make_shared<Impl>();
  impl_->body = std::move(body);
  // _beginthreadex rather than CreateThread: the thread uses the C runtime.
  uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, impl_->body.get(), 0, nullptr);
  if (handle == 0) throw Error("Cannot start a thread");
  impl_->handle = reinterpret_cast<HANDLE>(handle);
}
Thread::Thread(Thread&& other) noexcept = default;
Thread::~Thread() {
  if (impl_ && impl_->handle) ::CloseHandle(impl_->handle);
}
void Thread::join() {
  ::WaitForSingleObject(impl_->handle, INFINITE);
}

unsigned HardwareThreads() {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace quill::cli::os
