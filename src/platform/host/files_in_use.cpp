// Files in use on the host machine. Nothing on Linux holds a machine's files
// the way a running Windows program does, so the machine keeps a list of the
// files its programs hold, files-in-use.log in the machine root (machine.h);
// the file calls refuse a file it names as Windows refuses one held open
// without sharing. A replacement at the next start goes into a journal,
// replace-at-restart.log, as Windows keeps it in its registry.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_internal.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::host::internal {
namespace {

constexpr char kHeldList[] = "files-in-use.log";

std::string ReadHeldList() {
  std::string bytes;
  if (MachineRoot().empty()) return bytes;
  int fd = ::open((MachineRoot() + "/" + kHeldList).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

bool FindHolder(const std::string& path, std::string* program) {
  const std::string list = ReadHeldList();
  if (list.empty()) return false;
  const std::string wanted = MapPath(path);
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    const std::string held = line.substr(0, tab);
    if (held.empty() || MapPath(platform::Utf8ToGbk(held)) != wanted) continue;
    if (program) *program = tab == std::string::npos ? std::string() : platform::Utf8ToGbk(line.substr(tab + 1));
    return true;
  }
  return false;
}

}  // namespace quill::host::internal

namespace quill::platform {

bool IsFileInUse(const std::string& path) {
  struct stat st;
  return host::internal::Stat(host::MapPath(path), st) && !S_ISDIR(st.st_mode) &&
         host::internal::FindHolder(path, nullptr);
}

std::string FileHolders(const std::string& path) {
  std::string program;
  host::internal::FindHolder(path, &program);
  return program;
}

bool ReplaceAtRestart(const std::string& from, const std::string& to) {
  if (!host::internal::IsPosixFile(host::MapPath(from))) return false;
  return host::internal::AppendJournalLine("replace-at-restart.log", GbkToUtf8(from) + '\t' + GbkToUtf8(to) + '\n');
}

}  // namespace quill::platform
