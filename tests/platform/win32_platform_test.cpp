// What only the Windows side can check, against the real API (run under
// Wine): names and values as the system stores them in UTF-16, sharing, and
// files in use.
#include <gtest/gtest.h>

#include "base/error.h"
#include "platform/win32/win.h"
#include "platform_fixture.h"

namespace quill::test {
namespace {

const wchar_t kCeShiWide[] = L"\u6D4B\u8BD5";  // 测试

class Win32Test : public PlatformTest {};

TEST_F(Win32Test, ChineseNamesReachTheDiskAsUnicode) {
  const std::string file = dir_ / (kCeShi + ".txt");
  WriteBytes(file, "abc");
  // The name on disk, seen through the wide API, is the real characters.
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(win32::Widen(dir_ / "*.txt").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(lstrcmpW(found.cFileName, L"\u6D4B\u8BD5.txt"), 0);
}

TEST_F(Win32Test, SharingRules) {
  const std::string file = dir_ / "shared.bin";
  WriteBytes(file, "x");
  {
    // Two shared readers at once.
    auto a = platform::OpenFileShared(file);
    auto b = platform::OpenFileShared(file);
    EXPECT_EQ(b->Size(), 1);
  }
  {
    // A file being created is shared with nobody.
    auto writer = platform::CreateFileExclusive(file);
    EXPECT_THROW(platform::OpenFileShared(file), Error);
  }
}

// A file held open without delete sharing cannot go now, but at the next
// start (the system's list needs administrator rights, which Wine grants).
TEST_F(Win32Test, FilesInUseGoAtRestart) {
  const std::string busy = dir_ / kCeShi;
  WriteBytes(busy, "x");
  HANDLE held = CreateFileW(win32::Widen(busy).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::DeleteFile(busy));
  EXPECT_TRUE(platform::DeleteAtRestart(busy));
  CloseHandle(held);
  EXPECT_TRUE(platform::DeleteFile(busy));
}

// What the API stores: REG_SZ in UTF-16 with one terminator; DWORD as is.
TEST_F(Win32Test, RegistryValuesAreStoredAsTheSystemsOwnKinds) {
  const std::string path = std::string(kTestKey) + "\\" + kZhongWen;
  {
    auto key = platform::OpenRegistryKey(platform::RootKey::kCurrentUser, path, platform::RegAccess::kFull, true);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->WriteString(kCeShi, "C:\\Program Files\\" + kZhongWen));
    EXPECT_TRUE(key->WriteDword("Count", 0x01020304));
  }
  HKEY raw;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, win32::Widen(path).c_str(), 0, KEY_READ, &raw), ERROR_SUCCESS);
  wchar_t data[64];
  DWORD type = 0, size = sizeof data;
  EXPECT_EQ(RegQueryValueExW(raw, kCeShiWide, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, (lstrlenW(L"C:\\Program Files\\\u4E2D\u6587") + 1) * sizeof(wchar_t));
  EXPECT_EQ(lstrcmpW(data, L"C:\\Program Files\\\u4E2D\u6587"), 0);
  DWORD number = 0;
  size = sizeof number;
  EXPECT_EQ(RegQueryValueExW(raw, L"Count", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(number, 0x01020304u);
  RegCloseKey(raw);
}

TEST_F(Win32Test, ExpandStringsAndUnterminatedStringsReadAsStrings) {
  HKEY raw;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, win32::Widen(kTestKey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  const wchar_t text[] = L"%SystemRoot%\\x";
  RegSetValueExW(raw, L"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  // Stored without a terminator: the reader must not run past the data.
  RegSetValueExW(raw, L"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 3 * sizeof(wchar_t));
  RegCloseKey(raw);

  auto key = platform::OpenRegistryKey(platform::RootKey::kCurrentUser, kTestKey, platform::RegAccess::kRead, false);
  ASSERT_NE(key, nullptr);
  std::string value;
  EXPECT_EQ(key->ReadString("Expand", value), platform::RegRead::kOk);
  EXPECT_EQ(value, "%SystemRoot%\\x");
  EXPECT_EQ(key->ReadString("Unterminated", value), platform::RegRead::kOk);
  EXPECT_EQ(value, "abc");
}

// The Machine field of a PE file's header: 0x14C for i386, 0x8664 for
// x86-64; 0 when unreadable.
unsigned PeMachine(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  unsigned char head[4096];
  DWORD got = 0;
  const BOOL ok = ReadFile(f, head, sizeof head, &got, nullptr);
  CloseHandle(f);
  if (!ok || got < 64) return 0;
  const DWORD pe = GetUInt32LE(head + 0x3C);
  return pe + 6 <= got ? GetUInt16LE(head + pe + 4) : 0;
}

// File-system redirection goes off only around a call on the 64-bit program
// folders, and comes back after it: inside, System32 shows the 64-bit DLLs.
TEST_F(Win32Test, RedirectionIsOffOnlyAroundCallsOnThe64BitProgramFolders) {
  if (sizeof(void*) == 8 || !IsWindows64())
    GTEST_SKIP() << "no file-system redirection: this is no 32-bit program on a 64-bit Windows";
  auto key = platform::OpenRegistryKey(platform::RootKey::kLocalMachine64, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                       platform::RegAccess::kRead, false);
  ASSERT_NE(key, nullptr);
  std::string program_files64, common_files64;
  ASSERT_EQ(key->ReadString("ProgramFilesDir", program_files64), platform::RegRead::kOk);
  ASSERT_EQ(key->ReadString("CommonFilesDir", common_files64), platform::RegRead::kOk);
  wchar_t windows[MAX_PATH];
  ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring ntdll = std::wstring(windows) + L"\\System32\\ntdll.dll";
  constexpr unsigned kI386 = 0x14C, kAmd64 = 0x8664;

  EXPECT_EQ(PeMachine(ntdll), kI386);
  for (const std::string& folder : {program_files64 + "\\App\\a.dll", common_files64, common_files64 + "\\"}) {
    win32::RedirectionOff off(folder);
    EXPECT_EQ(PeMachine(ntdll), kAmd64) << folder;
  }
  EXPECT_EQ(PeMachine(ntdll), kI386);
  for (const std::string& path : {program_files64 + "x\\a.dll", std::string("C:\\Program Files (x86)\\App"),
                                  std::string(), platform::TempDirectory()}) {
    win32::RedirectionOff off(path, path);
    EXPECT_EQ(PeMachine(ntdll), kI386) << path;
  }
}

}  // namespace
}  // namespace quill::test
