// The quill tool on Linux: a host machine stands for Windows, MD5 comes from
// OpenSSL, files and threads are POSIX.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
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

// ---- MD5 ----

namespace {
class EvpMd5 : public Md5State {
 public:
  EvpMd5() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx_);
      throw Error("MD5 is not available");
    }
  }
  ~EvpMd5() override { EVP_MD_CTX_free(ctx_); }
  void Update(const void* data, size_t size) override { EVP_DigestUpdate(ctx_, data, size); }
  void Final(unsigned char digest[16]) override {
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, full, &length);
    std::copy(full, full + 16, digest);
  }

 private:
  EVP_MD_CTX* ctx_;
};
}  // namespace

std::unique_ptr<Md5State> Md5State::Create() { return std::make_unique<EvpMd5>(); }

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
  int fd = create ? ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                  : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_unique<FdFile>(fd, st.st_size);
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
  impl_->thread = std::thread([impl = impl_.get()] { impl->body->Run(); });
}
Thread::Thread(Thread&& other) noexcept = default;
Thread::~Thread() = default;
void Thread::join() { impl_->thread.join(); }

unsigned HardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace quill::cli::os
