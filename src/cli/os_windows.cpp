// The quill tool on Windows: the commands work on this machine, and files
// are opened by their UTF-16 names.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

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

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int length = static_cast<int>(utf8.size());
  int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), size);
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

HKEY RootOf(const std::string& name) {
  static const struct {
    const char* name;
    HKEY key;
  } kRoots[] = {{"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKEY_USERS", HKEY_USERS},
                {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}};
  for (const auto& root : kRoots)
    if (_stricmp(root.name, name.c_str()) == 0) return root.key;
  return nullptr;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string ValueText(DWORD type, const std::vector<BYTE>& data) {
  char buffer[32];
  if (type == REG_DWORD && data.size() == 4) {
    uint32_t value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    std::snprintf(buffer, sizeof buffer, "dword:%08x", value);
    return buffer;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
    size_t length = data.size() / sizeof(wchar_t);
    while (length > 0 && text[length - 1] == L'\0') --length;
    return Quoted(Utf8(text, static_cast<int>(length)));
  }
  std::string out = "hex(" + std::to_string(type) + "):";
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", data[i]);
    out += buffer;
  }
  return out;
}

}  // namespace

std::string RegistryValueLine(const std::string& key, const std::string& value_name) {
  size_t cut = key.find('\\');
  HKEY root = RootOf(key.substr(0, cut));
  if (root == nullptr) return "";
  std::wstring path = cut == std::string::npos ? L"" : Wide(key.substr(cut + 1));
  HKEY handle;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return "";
  std::wstring name = Wide(value_name);
  DWORD type = 0, size = 0;
  std::vector<BYTE> data;
  LONG rc = ::RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc == ERROR_SUCCESS) {
    data.resize(size);
    rc = ::RegQueryValueExW(handle, name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
  }
  ::RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return "";
  return (value_name.empty() ? "@" : Quoted(value_name)) + "=" + ValueText(type, data);
}

}  // namespace quill::cli::os
