// Processes and the shell of the host machine. A program is a file inside the
// machine that is executable on the host (the tests use small scripts); it
// runs in <root>/drive_c with QUILL_MACHINE_ROOT telling it where the machine
// is. The host has no shell, so shell requests go to a journal in the root.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "base/gbk.h"
#include "platform/host/command_line.h"
#include "platform/host/host_internal.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

namespace quill::host {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

size_t ReadProgramName(std::string_view s, std::string& out) {
  size_t i = 0;
  if (!s.empty() && s[0] == '"') {
    size_t close = s.find('"', 1);
    size_t end = close == std::string_view::npos ? s.size() : close;
    out.assign(s.substr(1, end - 1));
    return close == std::string_view::npos ? end : end + 1;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) > 0x20) i += gbk::CharLength(s, i);
  out.assign(s.substr(0, i));
  return i;
}

size_t ReadArgument(std::string_view s, size_t i, std::string& out) {
  bool quoted = false;
  while (i < s.size()) {
    char c = s[i];
    if (!quoted && IsBlank(c)) break;
    if (c == '\\') {
      size_t run = 0;
      while (i + run < s.size() && s[i + run] == '\\') ++run;
      i += run;
      if (i < s.size() && s[i] == '"') {
        out.append(run / 2, '\\');
        if (run % 2 == 1) {
          out += '"';
          ++i;
        }
      } else {
        out.append(run, '\\');
      }
    } else if (c == '"') {
      if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
        out += '"';
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      size_t len = gbk::CharLength(s, i);
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return i;
}

bool IsExecutableFile(const std::string& windows_path) {
  struct stat st;
  return internal::Stat(MapPath(windows_path), st) && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool HasExtension(const std::string& path) { return gbk::ExtractFileName(path).find('.') != std::string::npos; }

// The program's Windows path, or "" when there is none to start.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  std::vector<std::string> candidates;
  if (gbk::FindDelimiter(name, "\\/:") == std::string::npos) {
    candidates = {platform::SystemDirectory() + "\\" + name, platform::WindowsDirectory() + "\\" + name};
  } else {
    candidates = {name};
  }
  for (const std::string& c : candidates) {
    if (platform::FileExists(c)) return IsExecutableFile(c) ? c : std::string();
    if (!HasExtension(c) && platform::FileExists(c + ".exe")) return IsExecutableFile(c + ".exe") ? c + ".exe" : std::string();
  }
  return {};
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> ChildEnvironment() {
  static constexpr char kVar[] = "QUILL_MACHINE_ROOT=";
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, kVar, sizeof kVar - 1) != 0) env.emplace_back(*e);
  }
  env.push_back(kVar + MachineRoot());
  return env;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  if (line.empty()) return args;
  std::string item;
  size_t i = ReadProgramName(line, item);
  args.push_back(std::move(item));
  i = SkipBlanks(line, i);
  while (i < line.size()) {
    item.clear();
    i = SkipBlanks(line, ReadArgument(line, i, item));
    args.push_back(std::move(item));
  }
  return args;
}

}  // namespace quill::host

namespace quill::platform {

void ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory) {
  if (host::MachineRoot().empty()) return;
  std::string line = GbkToUtf8(verb) + '\t' + GbkToUtf8(file) + '\t' + GbkToUtf8(parameters) + '\t' +
                     GbkToUtf8(directory) + '\n';
  host::internal::AppendJournalLine("shell-execute.log", line);
}

bool RunProcessAndWait(const std::string& command_line, uint32_t* exit_code) {
  if (host::MachineRoot().empty()) return false;
  std::vector<std::string> args = host::SplitCommandLine(command_line);
  std::string program = args.empty() ? std::string() : host::FindProgram(args[0]);
  if (program.empty()) return false;

  std::vector<std::string> argv{host::MapPath(program)};
  for (size_t k = 1; k < args.size(); ++k) argv.push_back(GbkToUtf8(args[k]));
  std::vector<std::string> env = host::ChildEnvironment();
  std::vector<char*> argv_ptrs = host::Pointers(argv);
  std::vector<char*> env_ptrs = host::Pointers(env);
  std::string cwd = host::MachineRoot() + "/drive_c";

  // The child reports a failed exec through this pipe; a successful exec
  // closes it unseen.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on. Handles are not inherited.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    int err = 0;
    if (::chdir(cwd.c_str()) == 0) ::execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
    err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The program may have moved folders that the path cache holds open.
  host::internal::ForgetFolders();
  if (exit_code) *exit_code = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1u;
  return got != static_cast<ssize_t>(sizeof err);
}

}  // namespace quill::platform
