#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "base/error.h"
#include "platform/win32/win.h"

namespace quill::platform {
namespace {

// The three interface ids the links need. Defined here rather than taken from
// libuuid, whose one object holds every id of the SDK (about 35 KB).
constexpr CLSID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Releases a COM interface when the routine ends, also on error.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// "OLE error %.8x" with the code in eight upper-case hex digits, as the
// framework formats it.
std::string OleErrorText(HRESULT hr) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "OLE error ";
  uint32_t code = static_cast<uint32_t>(hr);
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(code >> shift) & 0xF];
  return text;
}

// The system's text for an error code, with trailing blanks, line ends and
// full stops cut off as the framework's SysErrorMessage does; "" when the
// system has no text for it.
std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) {
    while (n > 0 && (buffer[n - 1] <= L' ' || buffer[n - 1] == L'.')) --n;
    text = win32::Narrow(buffer, static_cast<int>(n));
  }
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

void OleCheck(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  std::string text = SystemErrorText(static_cast<DWORD>(hr));
  throw Error(text.empty() ? OleErrorText(hr) : text);
}

}  // namespace

void SaveShellLink(const ShellLink& link, const std::string& link_path) {
  // The result is not examined: a thread that has COM already keeps it.
  CoInitialize(nullptr);
  ComRef<IShellLinkW> shell_link;
  ComRef<IPersistFile> file;
  OleCheck(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW, shell_link.out()));
  if (FAILED(shell_link->QueryInterface(kIidPersistFile, file.out()))) throw Error("Interface not supported");
  OleCheck(shell_link->SetPath(win32::Widen(link.target).c_str()));
  OleCheck(shell_link->SetArguments(win32::Widen(link.arguments).c_str()));
  OleCheck(shell_link->SetWorkingDirectory(win32::Widen(link.working_directory).c_str()));
  if (!link.icon_location.empty())
    OleCheck(shell_link->SetIconLocation(win32::Widen(link.icon_location).c_str(), link.icon_index));
  // Left unset, some shells store show command 0 (hidden).
  OleCheck(shell_link->SetShowCmd(SW_SHOWNORMAL));
  // A link that could not be written must not be logged as made.
  OleCheck(file->Save(win32::Widen(link_path).c_str(), TRUE));
}

void ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory) {
  ShellExecuteW(nullptr, win32::Widen(verb).c_str(), win32::Widen(file).c_str(),
                win32::Widen(parameters).c_str(), win32::Widen(directory).c_str(), SW_SHOW);
}

bool RunProcessAndWait(const std::string& command_line, uint32_t* exit_code) {
  // CreateProcessW may write into the command line, so it gets its own copy.
  win32::WideText command = win32::Widen(command_line);
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (exit_code) *exit_code = GetExitCodeProcess(process.hProcess, &code) ? code : 1u;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

}  // namespace quill::platform
