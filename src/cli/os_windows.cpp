// The quill tool on Windows: the commands work on this machine, and files
// are opened by their UTF-16 names.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "base/error.h"
#include "cli_common.h"
#include "os.h"
#include "platform/platform.h"
#include "platform/win32/win.h"

namespace quill::cli::os {

namespace fs = std::filesystem;

namespace {

std::string Utf8(const wchar_t* text, int length) {
  if (length == 0) return "";
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}


}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  // The narrow argv went through the ANSI code page and may have lost
  // characters: take the UTF-16 command line instead.
  ::SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i], static_cast<int>(wcslen(wide[i]))));
  ::LocalFree(wide);
  return args;
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

namespace {

// A word as the C runtime's parser of a command line reads it back (the
// rules CommandLineToArgvW follows): in double quotes when it is empty or
// holds a blank or a quote; backslashes doubled where a quote follows them.
std::wstring QuotedWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

std::wstring Wide(const std::string& utf8) {
  win32::WideText text = win32::Widen(utf8, CP_UTF8);
  return std::wstring(text.c_str());
}

}  // namespace

int RunProgram(const std::vector<std::string>& words) {
  std::wstring line;
  for (const std::string& word : words) line += (line.empty() ? L"" : L" ") + QuotedWord(Wide(word));
  std::vector<wchar_t> command(line.begin(), line.end());
  command.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    throw Error(ToGbk(fmt::format("Cannot start {}: Windows error {}", words[0], ::GetLastError())));
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return static_cast<int>(code);
}

// ---- this machine ----

bool HasHostMachine() { return false; }

void UseMachine(const std::string& root, bool) {
  if (!root.empty()) throw Error("quill.exe works on this Windows machine; there is no machine root");
}

std::string MachineNote() { return ""; }

fs::path NativePath(const std::string& windows_path) { return LocalPath(ToUtf8(windows_path)); }

// The engine opens its package by a GBK name. A path that GBK cannot spell
// is reached through a copy in the temporary folder.
PackageAccess::PackageAccess(const std::string& installer) {
  LocalFile check(installer);
  std::string full = Utf8Path(fs::absolute(LocalPath(installer)));
  windows_path_ = ToGbk(full);
  if (ToUtf8(windows_path_) == full) return;
  windows_path_ = platform::TempDirectory() + "quill-package-" + std::to_string(::GetCurrentProcessId()) + ".exe";
  staged_ = ToUtf8(windows_path_);
  interrupt_ = std::make_unique<platform::RemoveOnInterrupt>(LocalPath(staged_));
  fs::copy_file(LocalPath(full), LocalPath(staged_), fs::copy_options::overwrite_existing);
}

PackageAccess::~PackageAccess() {
  std::error_code ec;
  if (!staged_.empty()) fs::remove(LocalPath(staged_), ec);
}

// ---- registry ----

std::string RegistryText(const std::string&) {
  throw Error("quill reg lists a host machine's registry and is not available on Windows; use regedit");
}

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Through the platform's registry: the kinds the installer writes, strings
// and DWORDs; a value of any other kind is shown as missing.
std::string RegistryValueLine(const std::string& key, const std::string& value_name) {
  size_t cut = key.find('\\');
  platform::RootKey root;
  if (!platform::FindRootKey(key.substr(0, cut), platform::NameCase::kAnyCase, root)) return "";
  std::string path = cut == std::string::npos ? "" : ToGbk(key.substr(cut + 1));
  auto handle = platform::OpenRegistryKey(root, path, platform::RegAccess::kRead, false);
  if (!handle) return "";
  const std::string name = ToGbk(value_name);
  const std::string left = (value_name.empty() ? "@" : Quoted(value_name)) + "=";
  std::string text;
  if (handle->ReadString(name, text) == platform::RegRead::kOk) return left + Quoted(ToUtf8(text));
  uint32_t number = 0;
  if (handle->ReadDword(name, number) == platform::RegRead::kOk) return left + fmt::format("dword:{:08x}", number);
  return "";
}

}  // namespace quill::cli::os
