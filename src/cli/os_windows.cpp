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

// ---- this machine ----

bool HasHostMachine() { return false; }

void UseMachine(const std::string& root) {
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
