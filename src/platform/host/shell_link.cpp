// Shell links of the host machine: real .lnk files in the Windows shell-link
// binary form, so that Windows (and lnkinfo) read what the installer made.
//
// File layout (all integers little-endian):
//   ShellLinkHeader, 0x4C bytes
//     0x00  4  HeaderSize        0x0000004C
//     0x04 16  LinkCLSID         00021401-0000-0000-C000-000000000046
//     0x14  4  LinkFlags         HasLinkInfo | HasWorkingDir | HasArguments |
//                                HasIconLocation | IsUnicode, as present
//     0x18  4  FileAttributes    FILE_ATTRIBUTE_NORMAL
//     0x1C 24  Creation, access and write time, all 0
//     0x34  4  FileSize          0
//     0x38  4  IconIndex
//     0x3C  4  ShowCommand       SW_SHOWNORMAL (1)
//     0x40  2  HotKey 0; 2 + 4 + 4 reserved zero bytes
//   LinkInfo
//     4  LinkInfoSize            the whole LinkInfo
//     4  LinkInfoHeaderSize      0x1C, or 0x24 with the Unicode offsets
//     4  LinkInfoFlags           VolumeIDAndLocalBasePath (1)
//     4  VolumeIDOffset, 4 LocalBasePathOffset, 4 CommonNetworkRelativeLinkOffset (0),
//     4  CommonPathSuffixOffset  (from the start of LinkInfo)
//     [4 LocalBasePathOffsetUnicode, 4 CommonPathSuffixOffsetUnicode]  header 0x24 only
//     VolumeID: 4 size 0x11, 4 DriveType DRIVE_FIXED (3), 4 serial,
//               4 VolumeLabelOffset 0x10, 1 empty label
//     LocalBasePath              target as ANSI (GBK) bytes, zero-terminated
//     CommonPathSuffix           empty, one zero byte
//     [LocalBasePathUnicode, CommonPathSuffixUnicode]  UTF-16LE, zero-terminated
//   StringData, in this order, each 2 bytes character count + UTF-16LE text:
//     WorkingDir, Arguments, IconLocation (only those present)
//   TerminalBlock, 4 zero bytes
//
// The target stays a Windows path (C:\...): the link is meant for the machine
// the installer models, not for the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.h"
#include "platform/host/machine.h"
#include "platform/platform.h"

namespace quill::platform {
namespace {

constexpr uint32_t kHeaderSize = 0x4C;
constexpr unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr uint32_t kHasLinkInfo = 0x00000002;
constexpr uint32_t kHasWorkingDir = 0x00000010;
constexpr uint32_t kHasArguments = 0x00000020;
constexpr uint32_t kHasIconLocation = 0x00000040;
constexpr uint32_t kIsUnicode = 0x00000080;

constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kVolumeIdAndLocalBasePath = 1;
constexpr uint32_t kDriveFixed = 3;
// The host has no volumes; every link names the same made-up serial number.
constexpr uint32_t kVolumeSerial = 0x5155494C;

// What Windows' link object says when it is handed an empty path.
constexpr const char kInvalidParameter[] = "The parameter is incorrect";

void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

void PatchU32(std::string& out, size_t at, uint32_t v) {
  PutUInt32LE(reinterpret_cast<unsigned char*>(&out[at]), v);
}

// UTF-8 (from the platform's GBK conversion) to UTF-16LE code units.
std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, n = 4;
    } else {
      cp = 0xFFFD, n = 1;
    }
    if (i + n > s.size()) {
      cp = 0xFFFD, n = s.size() - i;
    } else {
      for (size_t k = 1; k < n; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
          cp = 0xFFFD, n = k;
          break;
        }
        cp = cp << 6 | (t & 0x3F);
      }
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u16string Wide(const std::string& gbk) { return Utf8ToUtf16(GbkToUtf8(gbk)); }

void PutUtf16(std::string& out, const std::u16string& text) {
  for (char16_t u : text) PutU16(out, u);
}

bool IsAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A StringData entry counts its characters in 16 bits; a longer text cannot
// be stored, and Windows refuses such paths long before that.
void PutStringData(std::string& out, const std::string& gbk) {
  std::u16string text = Wide(gbk);
  if (text.size() > 0xFFFF) throw Error(kInvalidParameter);
  PutU16(out, static_cast<uint32_t>(text.size()));
  PutUtf16(out, text);
}

void PutHeader(std::string& out, uint32_t flags, int icon_index) {
  PutU32(out, kHeaderSize);
  out.append(reinterpret_cast<const char*>(kLinkClsid), sizeof kLinkClsid);
  PutU32(out, flags);
  PutU32(out, kFileAttributeNormal);
  out.append(24, '\0');  // creation, access and write time
  PutU32(out, 0);        // file size
  PutU32(out, static_cast<uint32_t>(icon_index));
  PutU32(out, kShowNormal);
  PutU16(out, 0);        // hot key
  out.append(10, '\0');  // reserved
}

void PutLinkInfo(std::string& out, const std::string& target) {
  const bool with_unicode = !IsAscii(target);
  const size_t start = out.size();
  const uint32_t header_size = with_unicode ? 0x24 : 0x1C;
  out.append(header_size, '\0');
  PatchU32(out, start + 4, header_size);
  PatchU32(out, start + 8, kVolumeIdAndLocalBasePath);

  PatchU32(out, start + 12, static_cast<uint32_t>(out.size() - start));
  PutU32(out, 0x11);  // VolumeID size
  PutU32(out, kDriveFixed);
  PutU32(out, kVolumeSerial);
  PutU32(out, 0x10);  // label follows directly
  out.push_back('\0');

  PatchU32(out, start + 16, static_cast<uint32_t>(out.size() - start));
  out += target;
  out.push_back('\0');
  PatchU32(out, start + 24, static_cast<uint32_t>(out.size() - start));
  out.push_back('\0');

  if (with_unicode) {
    PatchU32(out, start + 28, static_cast<uint32_t>(out.size() - start));
    PutUtf16(out, Wide(target));
    PutU16(out, 0);
    PatchU32(out, start + 32, static_cast<uint32_t>(out.size() - start));
    PutU16(out, 0);
  }
  PatchU32(out, start, static_cast<uint32_t>(out.size() - start));
}

std::string BuildShellLink(const ShellLink& link) {
  uint32_t flags = kHasLinkInfo | kIsUnicode;
  if (!link.working_directory.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.icon_location.empty()) flags |= kHasIconLocation;

  std::string out;
  PutHeader(out, flags, link.icon_index);
  PutLinkInfo(out, link.target);
  if (flags & kHasWorkingDir) PutStringData(out, link.working_directory);
  if (flags & kHasArguments) PutStringData(out, link.arguments);
  if (flags & kHasIconLocation) PutStringData(out, link.icon_location);
  PutU32(out, 0);  // terminal block
  return out;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes beside the final name and renames over it, so a reader never sees a
// half-written link and an older link survives a failed save.
bool WriteFileAtomically(const std::string& posix_path, const std::string& bytes) {
  std::string temp = posix_path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, bytes);
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), posix_path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

void SaveShellLink(const ShellLink& link, const std::string& link_path) {
  if (link.target.empty()) throw Error(kInvalidParameter);
  std::string bytes = BuildShellLink(link);
  if (!WriteFileAtomically(host::MapPath(link_path), bytes)) {
    throw Error(msg::CannotCreateFile(link_path));
  }
}

}  // namespace quill::platform
