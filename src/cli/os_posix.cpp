// The quill tool on Linux: a host machine stands for Windows; files are
// POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/error.h"
#include "cli_common.h"
#include "os.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::cli::os {

namespace fs = std::filesystem;

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

int RunProgram(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) throw Error(ToGbk("Cannot start " + words[0] + ": " + std::strerror(error)));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw Error(ToGbk("Cannot wait for " + words[0] + ": " + std::strerror(errno)));
  // A program killed by a signal ends as a shell reports it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- the host machine ----

namespace {
std::string g_scratch_root;
platform::RemoveOnInterrupt* g_scratch_interrupt = nullptr;
void RemoveScratch() {
  std::error_code ignored;
  if (!g_scratch_root.empty()) fs::remove_all(g_scratch_root, ignored);
}
}  // namespace

bool HasHostMachine() { return true; }

void UseMachine(const std::string& root, bool windows64) {
  const host::MachineKind kind = windows64 ? host::MachineKind::kWindows64 : host::MachineKind::kWindows32;
  if (!root.empty()) {
    fs::create_directories(root);
    host::SetMachineRoot(fs::absolute(root).string(), kind);
    // A machine keeps the kind it was made with: its folders and registry
    // are laid out for it.
    if (windows64 && host::CurrentMachineKind() != kind)
      throw Error(ToGbk("The machine " + root + " is a 32-bit Windows; --windows64 makes a new machine a 64-bit one"));
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "quill-scratch-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw Error("Cannot create a scratch machine in " + pattern);
  g_scratch_root = pattern;
  std::atexit(RemoveScratch);
  g_scratch_interrupt = new platform::RemoveOnInterrupt(pattern);  // lives as long as the scratch machine
  host::SetMachineRoot(pattern, kind);
}

std::string MachineNote() { return " (machine " + host::MachineRoot() + ")"; }

fs::path NativePath(const std::string& windows_path) { return host::MapPath(windows_path); }

// The installer is reached from inside the machine through a link in its
// temporary folder.
PackageAccess::PackageAccess(const std::string& installer) {
  LocalFile check(installer);  // the user's path in the message, not the link's
  windows_path_ = platform::TempDirectory() + "quill-package-" + std::to_string(::getpid()) + ".exe";
  staged_ = host::MapPath(windows_path_);
  std::error_code ec;
  fs::remove(staged_, ec);
  interrupt_ = std::make_unique<platform::RemoveOnInterrupt>(staged_);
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
  // The key where the machine stores it: another one for a 32-bit view's
  // key that a 64-bit machine redirects.
  const size_t cut = key.find('\\');
  platform::RootKey root;
  if (!platform::FindRootKey(key.substr(0, cut), platform::NameCase::kAnyCase, root)) return "";
  const std::string stored =
      ToUtf8(host::StoredKeyPath(root, cut == std::string::npos ? "" : ToGbk(key.substr(cut + 1))));
  std::string prefix = value_name.empty() ? "@=" : "\"" + EscapeRegName(value_name) + "\"=";
  std::istringstream in(RegistryText(""));
  std::string line;
  bool in_key = false;
  while (std::getline(in, line)) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      in_key = SameAscii(line.substr(1, line.size() - 2), stored);
    else if (in_key && line.starts_with(prefix))
      return line;
  }
  return "";
}

}  // namespace quill::cli::os
