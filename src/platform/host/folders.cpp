// The well-known folders of the host machine and temporary file names.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "base/gbk.h"
#include "platform/host/host_internal.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::platform {
namespace {

// GetTempFileName refuses folders longer than MAX_PATH - 14 characters.
constexpr size_t kMaxTempFolder = 260 - 14;

std::string HexUpper(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

// Up to the first three characters (not bytes) of a GBK prefix.
std::string PrefixOfThree(const std::string& prefix) {
  size_t end = 0;
  for (int n = 0; n < 3 && end < prefix.size(); ++n) end += gbk::CharLength(prefix, end);
  return prefix.substr(0, end);
}

// Windows starts from the clock; the process id keeps two machines' worth of
// installers running at the same moment apart.
unsigned StartNumber() {
  static std::atomic<unsigned> last{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned n = static_cast<unsigned>(now.tv_nsec / 1000 ^ now.tv_sec * 1000 ^ getpid() * 7919u);
  n = (n + last.fetch_add(1)) & 0xFFFF;
  return n == 0 ? 1 : n;
}

}  // namespace

std::string WindowsDirectory() { return "C:\\Windows"; }
std::string SystemDirectory() { return "C:\\Windows\\System32"; }
std::string TempDirectory() { return "C:\\Users\\quill\\AppData\\Local\\Temp\\"; }

std::string SpecialFolderPath(SpecialFolder folder, bool create) {
  std::string path;
  switch (folder) {
    case SpecialFolder::kPrograms:
      path = "C:\\Users\\quill\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
      break;
    case SpecialFolder::kCommonPrograms:
      path = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
      break;
    case SpecialFolder::kDesktop:
      path = "C:\\Users\\quill\\Desktop";
      break;
  }
  if (DirectoryExists(path)) return path;
  if (create && MakeFolders(path)) return path;
  return {};
}

std::string TempFileName(const std::string& folder, const std::string& prefix, unsigned unique) {
  if (folder.size() > kMaxTempFolder) return {};
  std::string stem = folder;
  if (stem.empty() || gbk::LastDelimiter(stem, "\\") != stem.size() - 1) stem += '\\';
  stem += PrefixOfThree(prefix);
  // Only the low 16 bits take part, so a picked number has at most 4 digits.
  if (unique != 0) return stem + HexUpper(unique & 0xFFFF) + ".tmp";

  unsigned first = StartNumber();
  unsigned number = first;
  do {
    std::string name = stem + HexUpper(number) + ".tmp";
    // An existing name of other case is matched, so O_EXCL also refuses a
    // number taken by "~ol1a.TMP".
    host::internal::Located file = host::internal::Locate(name);
    int fd = ::openat(file.dir(), file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
    number = (number & 0xFFFF) == 0xFFFF ? 1 : number + 1;
  } while (number != first);
  return {};
}

}  // namespace quill::platform
