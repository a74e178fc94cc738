// Helpers for driving the installer's windows by messages: a watcher that
// reads and closes every message box the program shows, temporary folders
// and small package files.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win.h"

namespace quill::test {

struct SeenBox {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};

// While it lives, a thread answers every message box of this process and
// keeps what each one said: with `answer` where the box has that button,
// with OK elsewhere.
class BoxWatcher {
 public:
  explicit BoxWatcher(int answer = IDOK);
  ~BoxWatcher();
  std::vector<SeenBox> Boxes();

 private:
  static DWORD WINAPI Run(void* self);
  static BOOL CALLBACK Visit(HWND window, LPARAM self);
  int answer_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  CRITICAL_SECTION lock_;  // the win32 thread model has no std::mutex
  std::vector<SeenBox> boxes_;
  std::vector<HWND> handled_;
};

std::string Utf8(const wchar_t* text);
std::string WindowTextUtf8(HWND window);
std::string Gbk(const char* utf8);

// A new empty folder under the temporary folder (GBK path, no trailing '\').
std::string NewTempFolder();
void WriteFileBytes(const std::string& gbk_path, const std::string& bytes);

// A package at offset 16: script text (GBK profile text) and raw file blocks.
std::string PackageBytes(const std::string& script_text, const std::vector<std::string>& blocks);
// A plain script: system name, destination, licence lines, one raw file
// "a.txt" holding "hello" in %PDEST%.
std::string SimpleScript(const std::string& system_name_gbk, const std::string& destination_gbk);
// The same with the publisher's language ([Options] Language=), none when
// `language` is empty.
std::string ScriptWithLanguage(const std::string& system_name_gbk, const std::string& destination_gbk,
                               const std::string& language);

// A bitmap's size and pixels, as 24-bit rows from the top.
struct BitmapPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rows;
  bool operator==(const BitmapPixels&) const = default;
};
BitmapPixels PixelsOf(HBITMAP bitmap);

}  // namespace quill::test
