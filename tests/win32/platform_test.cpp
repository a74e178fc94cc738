// The Windows platform against the real API (run under Wine): Chinese names
// must survive the GBK <-> UTF-16 conversions in every direction.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/win32/win.h"
#include "win32/scratch.h"

#include <objbase.h>
#include <shlobj.h>

namespace quill {
namespace {

using test::ScratchFolder;

const std::string kZhongWen = "\xD6\xD0\xCE\xC4";      // 中文 in GBK
const std::string kCeShi = "\xB2\xE2\xCA\xD4";         // 测试 in GBK
const wchar_t kCeShiWide[] = L"\u6D4B\u8BD5";          // 测试

TEST(Win32Text, GbkAndUtf8RoundTrip) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 a\\b";  // 中文 a\b
  EXPECT_EQ(platform::GbkToUtf8(kZhongWen + " a\\b"), utf8);
  EXPECT_EQ(platform::Utf8ToGbk(utf8), kZhongWen + " a\\b");
  EXPECT_EQ(platform::GbkToUtf8(""), "");
  // A trail byte equal to '\\' (0x5C) stays part of its character.
  const std::string gbk_with_5c = "\x95\x5C";
  EXPECT_EQ(platform::Utf8ToGbk(platform::GbkToUtf8(gbk_with_5c)), gbk_with_5c);
}

TEST(Win32Files, ChineseNamesReachTheDiskAsUnicode) {
  ScratchFolder dir;
  const std::string file = dir / (kCeShi + ".txt");
  test::WriteBytes(file, "abc");

  // The name on disk, seen through the wide API, is the real characters.
  WIN32_FIND_DATAW found;
  win32::WideText pattern = win32::Widen(dir / "*.txt");
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(lstrcmpW(found.cFileName, L"\u6D4B\u8BD5.txt"), 0);

  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_FALSE(platform::DirectoryExists(file));
  EXPECT_EQ(test::ReadBytes(file), "abc");
}

TEST(Win32Files, CreateTruncatesAndSeeksAndSizes) {
  ScratchFolder dir;
  const std::string file = dir / kZhongWen;
  test::WriteBytes(file, "0123456789");
  auto stream = platform::CreateFileExclusive(file);
  EXPECT_EQ(stream->Size(), 0);
  stream->WriteBuffer("hello", 5);
  EXPECT_EQ(stream->Seek(1, SeekOrigin::kBegin), 1);
  char two[2];
  stream->ReadBuffer(two, 2);
  EXPECT_EQ(std::string(two, 2), "el");
  EXPECT_EQ(stream->Seek(-1, SeekOrigin::kEnd), 4);
  EXPECT_EQ(stream->Size(), 5);
}

TEST(Win32Files, OpenAndCreateFailuresCarryThePath) {
  ScratchFolder dir;
  const std::string missing = dir / (kCeShi + "\\none.bin");
  try {
    platform::OpenFileShared(missing);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Cannot open file " + missing);
  }
  try {
    platform::CreateFileExclusive(missing);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Cannot create file " + missing);
  }
}

TEST(Win32Files, SharingRules) {
  ScratchFolder dir;
  const std::string file = dir / "shared.bin";
  test::WriteBytes(file, "x");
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

TEST(Win32Files, DirectoriesDeleteReplaceAndList) {
  ScratchFolder dir;
  const std::string sub = dir / kZhongWen;
  EXPECT_TRUE(platform::CreateDirectory(sub));
  EXPECT_FALSE(platform::CreateDirectory(sub));  // exists already
  EXPECT_FALSE(platform::CreateDirectory(dir / "a\\b"));  // parent missing
  EXPECT_TRUE(platform::DirectoryExists(sub));
  EXPECT_FALSE(platform::FileExists(sub));
  EXPECT_TRUE(platform::CreateDirectory(dir / ".hidden"));
  test::WriteBytes(dir / "file.txt", "old");

  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListSubFolders(dir.path(), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", kZhongWen}));
  names.clear();
  EXPECT_TRUE(platform::ListSubFolders(dir.path() + "\\", names));
  EXPECT_EQ(names.size(), 2u);
  EXPECT_FALSE(platform::ListSubFolders(dir / "missing", names));

  test::WriteBytes(dir / "new.tmp", "new");
  EXPECT_TRUE(platform::ReplaceFile(dir / "new.tmp", dir / "file.txt"));
  EXPECT_EQ(test::ReadBytes(dir / "file.txt"), "new");
  EXPECT_FALSE(platform::FileExists(dir / "new.tmp"));

  EXPECT_TRUE(platform::DeleteFile(dir / "file.txt"));
  EXPECT_FALSE(platform::DeleteFile(dir / "file.txt"));
}

TEST(Win32Files, EmptyFoldersGoAndFilesInUseGoAtRestart) {
  ScratchFolder dir;
  const std::string sub = dir / kZhongWen;
  ASSERT_TRUE(platform::CreateDirectory(sub));
  EXPECT_TRUE(platform::IsDirectoryEmpty(sub));
  EXPECT_TRUE(platform::IsDirectoryEmpty(sub + "\\"));
  test::WriteBytes(sub + "\\" + kCeShi, "x");
  EXPECT_FALSE(platform::IsDirectoryEmpty(sub));
  EXPECT_FALSE(platform::IsDirectoryEmpty(dir / "missing"));
  EXPECT_FALSE(platform::RemoveDirectory(sub));  // not empty
  EXPECT_TRUE(platform::DirectoryExists(sub));

  // A file held open without delete sharing cannot go now, but at the next
  // start (the system's list needs administrator rights, which Wine grants).
  const std::string busy = sub + "\\" + kCeShi;
  HANDLE held = CreateFileW(win32::Widen(busy).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::DeleteFile(busy));
  EXPECT_TRUE(platform::DeleteAtRestart(busy));
  CloseHandle(held);

  EXPECT_TRUE(platform::DeleteFile(busy));
  EXPECT_TRUE(platform::RemoveDirectory(sub));
  EXPECT_FALSE(platform::DirectoryExists(sub));
  EXPECT_FALSE(platform::RemoveDirectory(sub));
}

TEST(Win32Folders, WellKnownFoldersExistWithoutTrailingBackslash) {
  for (const std::string& folder : {platform::WindowsDirectory(), platform::SystemDirectory(),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kPrograms, true),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kCommonPrograms, true),
                                    platform::SpecialFolderPath(platform::SpecialFolder::kDesktop, true)}) {
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\') << folder;
    EXPECT_TRUE(platform::DirectoryExists(folder)) << folder;
  }
  const std::string temp = platform::TempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_GT(platform::FreeDiskSpace(temp.substr(0, 3)), 0);
  EXPECT_EQ(platform::FreeDiskSpace("Q:\\nowhere\\"), -1);
}

TEST(Win32Folders, TempFileNames) {
  ScratchFolder dir;
  // Unique 0: a new empty file named by the prefix's first three characters.
  const std::string a = platform::TempFileName(dir.path(), "~OLH", 0);
  const std::string b = platform::TempFileName(dir.path(), "~OLH", 0);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir / "~OL", 0), 0u) << a;
  EXPECT_TRUE(platform::FileExists(a));
  EXPECT_EQ(test::ReadBytes(a), "");
  // A given number names the file in hex (letter case is the system's) and
  // makes nothing.
  const std::string fixed = platform::TempFileName(dir.path(), "~OLH", 0x1A2B);
  EXPECT_TRUE(gbk::SameText(fixed, dir / "~OL1A2B.tmp")) << fixed;
  EXPECT_FALSE(platform::FileExists(fixed));
  EXPECT_EQ(platform::TempFileName(dir / "missing", "~OLH", 0), "");
}

class Win32Registry : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuillTest"); }
  const std::string key_path_ = "Software\\QuillTest\\" + kZhongWen;
};

TEST_F(Win32Registry, StringAndDwordRoundTrip) {
  EXPECT_EQ(platform::OpenRegistryKey(platform::RootKey::kCurrentUser, key_path_, platform::RegAccess::kFull,
                                      false),
            nullptr);
  {
    auto key = platform::OpenRegistryKey(platform::RootKey::kCurrentUser, key_path_,
                                         platform::RegAccess::kFull, true);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->WriteString(kCeShi, "C:\\Program Files\\" + kZhongWen));
    EXPECT_TRUE(key->WriteString("", "default"));
    EXPECT_TRUE(key->WriteDword("Count", 0x01020304));
  }
  auto key = platform::OpenRegistryKey(platform::RootKey::kCurrentUser, key_path_, platform::RegAccess::kRead,
                                       false);
  ASSERT_NE(key, nullptr);
  std::string value;
  EXPECT_EQ(key->ReadString(kCeShi, value), platform::RegRead::kOk);
  EXPECT_EQ(value, "C:\\Program Files\\" + kZhongWen);
  EXPECT_EQ(key->ReadString("", value), platform::RegRead::kOk);
  EXPECT_EQ(value, "default");
  EXPECT_EQ(key->ReadString("Count", value), platform::RegRead::kWrongType);
  EXPECT_EQ(key->ReadString("none", value), platform::RegRead::kMissing);
  // A read-only key refuses writes.
  EXPECT_FALSE(key->WriteString("x", "y"));

  // What the API stores: REG_SZ in UTF-16 with one terminator; DWORD as is.
  HKEY raw;
  win32::WideText wide_path = win32::Widen(key_path_);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide_path.c_str(), 0, KEY_READ, &raw), ERROR_SUCCESS);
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

TEST_F(Win32Registry, AKeyIsDeletedWithEverythingBelowIt) {
  for (const std::string& sub : {key_path_ + "\\a\\b", key_path_ + "\\" + kCeShi, std::string("Software\\QuillTest\\other")}) {
    auto key = platform::OpenRegistryKey(platform::RootKey::kCurrentUser, sub, platform::RegAccess::kFull, true);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->WriteString("v", "w"));
  }
  EXPECT_TRUE(platform::DeleteRegistryKey(platform::RootKey::kCurrentUser, key_path_));
  EXPECT_EQ(platform::OpenRegistryKey(platform::RootKey::kCurrentUser, key_path_, platform::RegAccess::kRead, false),
            nullptr);
  EXPECT_NE(platform::OpenRegistryKey(platform::RootKey::kCurrentUser, "Software\\QuillTest\\other",
                                      platform::RegAccess::kRead, false),
            nullptr);
  EXPECT_FALSE(platform::DeleteRegistryKey(platform::RootKey::kCurrentUser, key_path_));
  EXPECT_FALSE(platform::DeleteRegistryKey(platform::RootKey::kCurrentUser, ""));
}

TEST_F(Win32Registry, ExpandStringsReadAsStringsAndRootOpens) {
  HKEY raw;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QuillTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &raw, nullptr),
            ERROR_SUCCESS);
  const wchar_t text[] = L"%SystemRoot%\\x";
  RegSetValueExW(raw, L"Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  // Stored without a terminator: the reader must not run past the data.
  RegSetValueExW(raw, L"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 3 * sizeof(wchar_t));
  RegCloseKey(raw);

  auto key = platform::OpenRegistryKey(platform::RootKey::kCurrentUser, "Software\\QuillTest",
                                       platform::RegAccess::kRead, false);
  ASSERT_NE(key, nullptr);
  std::string value;
  EXPECT_EQ(key->ReadString("Expand", value), platform::RegRead::kOk);
  EXPECT_EQ(value, "%SystemRoot%\\x");
  EXPECT_EQ(key->ReadString("Unterminated", value), platform::RegRead::kOk);
  EXPECT_EQ(value, "abc");
  EXPECT_NE(platform::OpenRegistryKey(platform::RootKey::kLocalMachine, "", platform::RegAccess::kRead, false),
            nullptr);
}

// Reads a .lnk back through the shell's own link object.
struct LinkReadBack {
  wchar_t path[MAX_PATH] = {0};
  wchar_t arguments[MAX_PATH] = {0};
  wchar_t directory[MAX_PATH] = {0};
  wchar_t icon[MAX_PATH] = {0};
  int icon_index = -1;
  int show = -1;
};

bool ReadLink(const std::string& link_path, LinkReadBack& out) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(win32::Widen(link_path).c_str(), STGM_READ));
  if (ok) {
    link->GetPath(out.path, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetArguments(out.arguments, MAX_PATH);
    link->GetWorkingDirectory(out.directory, MAX_PATH);
    link->GetIconLocation(out.icon, MAX_PATH, &out.icon_index);
    link->GetShowCmd(&out.show);
  }
  if (file) file->Release();
  link->Release();
  return ok;
}

TEST(Win32ShellLink, SavedLinkReadsBack) {
  ScratchFolder dir;
  const std::string app = dir / (kCeShi + ".exe");
  const std::string icon = dir / (kCeShi + ".ICO");
  test::WriteBytes(app, "MZ");
  test::WriteBytes(icon, "");
  platform::ShellLink link;
  link.target = app;
  link.arguments = "\"" + dir / "doc.txt" + "\"";
  link.working_directory = dir.path();
  link.icon_location = icon;
  const std::string lnk = dir / (kZhongWen + ".lnk");
  platform::SaveShellLink(link, lnk);
  ASSERT_TRUE(platform::FileExists(lnk));

  LinkReadBack back;
  ASSERT_TRUE(ReadLink(lnk, back));
  EXPECT_EQ(win32::Narrow(back.path), app);
  EXPECT_EQ(win32::Narrow(back.arguments), link.arguments);
  EXPECT_EQ(win32::Narrow(back.directory), dir.path());
  EXPECT_EQ(win32::Narrow(back.icon), icon);
  EXPECT_EQ(back.icon_index, 0);
  EXPECT_EQ(back.show, SW_SHOWNORMAL);
}

TEST(Win32ShellLink, NoIconAndFailedSave) {
  ScratchFolder dir;
  const std::string app = dir / "app.exe";
  test::WriteBytes(app, "MZ");
  platform::ShellLink link;
  link.target = app;
  const std::string lnk = dir / "plain.lnk";
  platform::SaveShellLink(link, lnk);
  LinkReadBack back;
  ASSERT_TRUE(ReadLink(lnk, back));
  EXPECT_EQ(win32::Narrow(back.icon), "");
  EXPECT_EQ(win32::Narrow(back.arguments), "");

  // A link that cannot be written is an error, not a silent success.
  const std::string nowhere = dir / "missing\\x.lnk";
  try {
    platform::SaveShellLink(link, nowhere);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_FALSE(e.message().empty());
    EXPECT_NE(e.message().back(), '.');
    EXPECT_NE(e.message().back(), '\n');
  }
  EXPECT_FALSE(platform::FileExists(nowhere));
}

TEST(Win32Process, RunsAndWaitsForTheEnd) {
  ScratchFolder dir;
  const std::string out = dir / (kCeShi + ".txt");
  // cmd writes the file only once it runs; the call returns after its end.
  ASSERT_TRUE(platform::RunProcessAndWait("cmd.exe /c echo done> \"" + out + "\""));
  EXPECT_TRUE(platform::FileExists(out));
  EXPECT_EQ(test::ReadBytes(out).substr(0, 4), "done");
  EXPECT_FALSE(platform::RunProcessAndWait("\"" + dir / "no such program.exe" + "\""));
}

// MD5 from the system's CNG, loaded from System32 on first use.
TEST(Win32Digest, Md5OfKnownTexts) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {std::string(100000, 'a'), "1AF6D6F2F682F76F80E606AEAAEE1680"},
  };
  for (const auto& c : cases) {
    auto md5 = platform::CreateMd5();
    ASSERT_NE(md5, nullptr);
    md5->Update(c.text.data(), c.text.size() / 2);
    md5->Update(c.text.data() + c.text.size() / 2, c.text.size() - c.text.size() / 2);
    EXPECT_EQ(md5->FinalHex(), c.hex) << c.text.size();
  }
}

}  // namespace
}  // namespace quill
