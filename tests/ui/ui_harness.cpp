#include "ui_harness.h"

#include "format/gzip_member.h"
#include "platform/platform.h"

namespace quill::test {

std::string Utf8(const wchar_t* text) { return win32::Narrow(text, -1, CP_UTF8); }

std::string WindowTextUtf8(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return Utf8(buffer);
}

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

BoxWatcher::BoxWatcher(int answer) : answer_(answer) {
  InitializeCriticalSection(&lock_);
  thread_ = CreateThread(nullptr, 0, &BoxWatcher::Run, this, 0, nullptr); }

BoxWatcher::~BoxWatcher() {
  stop_ = true;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  DeleteCriticalSection(&lock_);
}

std::vector<SeenBox> BoxWatcher::Boxes() {
  EnterCriticalSection(&lock_);
  std::vector<SeenBox> copy = boxes_;
  LeaveCriticalSection(&lock_);
  return copy;
}

DWORD WINAPI BoxWatcher::Run(void* self) {
  auto* watcher = static_cast<BoxWatcher*>(self);
  while (!watcher->stop_) {
    EnumWindows(&BoxWatcher::Visit, reinterpret_cast<LPARAM>(watcher));
    Sleep(20);
  }
  return 0;
}

BOOL CALLBACK BoxWatcher::Visit(HWND window, LPARAM self) {
  auto* watcher = reinterpret_cast<BoxWatcher*>(self);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  if (pid != GetCurrentProcessId() || lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  for (HWND h : watcher->handled_) {
    if (h == window) return TRUE;
  }
  watcher->handled_.push_back(window);
  wchar_t text[2048] = {};
  GetDlgItemTextW(window, 0xFFFF, text, 2048);
  EnterCriticalSection(&watcher->lock_);
  watcher->boxes_.push_back({WindowTextUtf8(window), Utf8(text)});
  LeaveCriticalSection(&watcher->lock_);
  PostMessageW(window, WM_COMMAND, GetDlgItem(window, watcher->answer_) ? watcher->answer_ : IDOK, 0);
  return TRUE;
}

std::string NewTempFolder() {
  static int counter = 0;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::string base = win32::Narrow(temp);
  for (;;) {
    std::string path = base + "quill-ui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    if (CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return path;
  }
}

void WriteFileBytes(const std::string& gbk_path, const std::string& bytes) {
  auto stream = platform::CreateFileExclusive(gbk_path);
  stream->Write(bytes.data(), bytes.size());
}

namespace {
void PutInt32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}
}  // namespace

std::string PackageBytes(const std::string& script_text, const std::vector<std::string>& blocks) {
  const std::string marker = "QuillMarker/Package/Boundary/v01";
  std::string out(16, 'S');
  out += marker;
  const std::string member = gzip::CompressToMember(script_text);
  PutInt32(out, static_cast<int32_t>(member.size()));
  out += member;
  for (const std::string& b : blocks) out += marker + b;
  return out;
}

std::string SimpleScript(const std::string& system_name, const std::string& destination) {
  return "[LegalText]\r\nLT0=" + Gbk("第一行") + "\r\nLT1=second line\r\n[Paths]\r\n%SYSNAME%=" + system_name +
         "\r\n%PDEST%=" + destination +
         "\r\n[Files]\r\n"
         "FILE0=%NULL%,\"\",\"\",364544,364544,,,,0,0,0\r\n"
         "FILE1=%NULL%,\"\",\"\",0,0,,,,0,0,0\r\n"
         "FILE2=%PDEST%,\"a.txt\",\"a.txt\",5,0,,,,0,0,0\r\n";
}

std::string ScriptWithLanguage(const std::string& system_name, const std::string& destination,
                               const std::string& language) {
  const std::string script = SimpleScript(system_name, destination);
  return language.empty() ? script : script + "[Options]\r\nLanguage=" + language + "\r\n";
}

BitmapPixels PixelsOf(HBITMAP bitmap) {
  BitmapPixels pixels;
  BITMAP bm{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof bm, &bm) == 0) return pixels;
  pixels.width = bm.bmWidth;
  pixels.height = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = bm.bmWidth;
  bi.bmiHeader.biHeight = -bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  pixels.rows.resize(static_cast<size_t>((bm.bmWidth * 3 + 3) & ~3) * static_cast<size_t>(bm.bmHeight));
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.rows.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return pixels;
}

}  // namespace quill::test
