// The Windows side of the platform contract suite (platform_fixture.h).
#include <algorithm>

#include "platform/win32/win.h"
#include "platform_fixture.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace quill::test {

struct Scratch::Side {};

Scratch::Scratch() {
  std::string name = platform::TempFileName(platform::TempDirectory(), "qt", 0);
  EXPECT_FALSE(name.empty());
  platform::DeleteFile(name);
  EXPECT_TRUE(platform::CreateDirectory(name));
  path_ = name;
}

Scratch::~Scratch() {
  // SHFileOperation wants a list ending with two zeros.
  win32::WideText from = win32::Widen(path_);
  std::vector<wchar_t> list(from.c_str(), from.c_str() + from.size());
  list.push_back(L'\0');
  list.push_back(L'\0');
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = list.data();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationW(&op);
}

void MakeReadOnly(const std::string& path) {
  SetFileAttributesW(win32::Widen(path).c_str(), FILE_ATTRIBUTE_READONLY);
}

struct HeldFile::Side {
  HANDLE handle;
};

HeldFile::HeldFile(const std::string& path, const std::string&)
    : side_(new Side{CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)}) {
  EXPECT_NE(side_->handle, INVALID_HANDLE_VALUE) << path;
}

HeldFile::~HeldFile() { CloseHandle(side_->handle); }

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(win32::Widen(folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (lstrcmpW(found.cFileName, L".") != 0 && lstrcmpW(found.cFileName, L"..") != 0) {
      names.push_back(win32::Narrow(found.cFileName));
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

LinkFields ReadLink(const std::string& link_path) {
  LinkFields out;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    ADD_FAILURE() << "no shell link object";
    return out;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(win32::Widen(link_path).c_str(), STGM_READ))) {
    wchar_t text[MAX_PATH] = {0};
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    out.target = win32::Narrow(text);
    text[0] = 0;
    link->GetArguments(text, MAX_PATH);
    out.arguments = win32::Narrow(text);
    text[0] = 0;
    link->GetWorkingDirectory(text, MAX_PATH);
    out.working_directory = win32::Narrow(text);
    text[0] = 0;
    link->GetIconLocation(text, MAX_PATH, &out.icon_index);
    out.icon_location = win32::Narrow(text);
    link->GetShowCmd(&out.show_command);
  } else {
    ADD_FAILURE() << "the shell cannot load " << link_path;
  }
  if (file) file->Release();
  link->Release();
  return out;
}

bool IsWindows64() {
  BOOL wow64 = FALSE;
  return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

std::string CommandWritingDone(const std::string& path) { return "cmd.exe /c echo done> \"" + path + "\""; }

std::string CommandExitingWith3010() { return "cmd.exe /c exit 3010"; }

}  // namespace quill::test
