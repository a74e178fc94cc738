#include "base/error.h"
#include "platform/win32/win.h"

namespace quill::platform {
namespace {

class FileStream : public Stream {
 public:
  explicit FileStream(HANDLE handle) : handle_(handle) {}
  ~FileStream() override { CloseHandle(handle_); }

  size_t Read(void* buffer, size_t count) override {
    DWORD done = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return done;
  }
  size_t Write(const void* buffer, size_t count) override {
    DWORD done = 0;
    if (!WriteFile(handle_, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return done;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(handle_, distance, &result, kMethods[static_cast<int>(origin)])) return -1;
    return result.QuadPart;
  }
  int64_t Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
  }

 private:
  HANDLE handle_;
};

DWORD Attributes(const std::string& path) {
  win32::RedirectionOff off(path);
  return GetFileAttributesW(win32::Widen(path).c_str());
}

}  // namespace

std::unique_ptr<Stream> OpenFileShared(const std::string& path) {
  win32::RedirectionOff off(path);
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Error(msg::CannotOpenFile(path));
  return std::make_unique<FileStream>(h);
}

std::unique_ptr<Stream> CreateFileExclusive(const std::string& path) {
  win32::RedirectionOff off(path);
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw Error(msg::CannotCreateFile(path));
  return std::make_unique<FileStream>(h);
}

bool FileExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& path) {
  win32::RedirectionOff off(path);
  return DeleteFileW(win32::Widen(path).c_str()) != 0;
}

bool CreateDirectory(const std::string& path) {
  win32::RedirectionOff off(path);
  return CreateDirectoryW(win32::Widen(path).c_str(), nullptr) != 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  win32::RedirectionOff off(from, to);
  return MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool ListSubFolders(const std::string& folder, std::vector<std::string>& names) {
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != ':') pattern += '\\';
  pattern += "*.*";
  WIN32_FIND_DATAW found;
  HANDLE h;
  {
    win32::RedirectionOff off(folder);
    h = FindFirstFileW(win32::Widen(pattern).c_str(), &found);
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  names.clear();
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (lstrcmpW(found.cFileName, L".") == 0 || lstrcmpW(found.cFileName, L"..") == 0) continue;
    names.push_back(win32::Narrow(found.cFileName));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

int64_t FreeDiskSpace(const std::string& root) {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(win32::Widen(root).c_str(), &available, &total, &free)) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

}  // namespace quill::platform
