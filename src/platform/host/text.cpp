// GBK <-> UTF-8 for the host machine.
//
// Names on disk are UTF-8, texts of the installer are GBK, and the two must
// round-trip even for bytes that are not GBK at all (a stray lead byte, 0x80,
// 0xFF). Such a byte b is written as the private-use character U+F700 + b
// (U+F780..U+F7FF), which GBK never produces, and turns back into b on the way
// home. A character that GBK cannot hold (an emoji in a name made outside the
// machine) comes back as '?', as the ANSI file functions of Windows give it.
#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/gbk.h"
#include "base/utf8.h"
#include "platform/platform.h"

namespace quill::platform {
namespace {

constexpr uint32_t kEscapeBase = 0xF700;

// One converter per thread and direction: iconv_t keeps shift state and may
// not be shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw Error("iconv cannot convert between GBK and UTF-8");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of `in` as it can, appending to `out`. Returns the number
  // of input bytes consumed; less than in.size() means the next byte is bad.
  size_t Convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[1024];
    while (src_left > 0) {
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) break;
    }
    return in.size() - src_left;
  }

 private:
  iconv_t cd_;
};

Converter& GbkDecoder() {
  thread_local Converter c("UTF-8", "GBK");
  return c;
}
Converter& GbkEncoder() {
  thread_local Converter c("GBK", "UTF-8");
  return c;
}

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  std::string_view rest(gbk);
  while (!rest.empty()) {
    size_t done = GbkDecoder().Convert(rest, out);
    rest.remove_prefix(done);
    if (rest.empty()) break;
    utf8::Append(kEscapeBase + static_cast<unsigned char>(rest[0]), out);
    rest.remove_prefix(1);
  }
  return out;
}

std::string Utf8ToGbk(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::string_view s(utf8);
  size_t run = 0;  // start of the pending run of ordinary characters
  size_t i = 0;
  auto flush = [&](size_t end) {
    std::string_view piece = s.substr(run, end - run);
    while (!piece.empty()) {
      size_t done = GbkEncoder().Convert(piece, out);
      piece.remove_prefix(done);
      if (piece.empty()) break;
      uint32_t cp = 0;
      size_t len = utf8::Decode(piece, 0, cp);
      out += '?';
      piece.remove_prefix(len == 0 ? 1 : len);
    }
  };
  while (i < s.size()) {
    uint32_t cp = 0;
    size_t len = utf8::Decode(s, i, cp);
    if (len == 0) {
      flush(i);
      out += '?';
      run = i = i + 1;
    } else if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
      flush(i);
      out += static_cast<char>(cp - kEscapeBase);
      run = i = i + len;
    } else {
      i += len;
    }
  }
  flush(i);
  return out;
}

}  // namespace quill::platform
