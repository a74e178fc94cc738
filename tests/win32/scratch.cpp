#include "win32/scratch.h"

#include <gtest/gtest.h>

#include "platform/win32/win.h"

#include <shellapi.h>

namespace quill::test {

ScratchFolder::ScratchFolder() {
  std::string name = platform::TempFileName(platform::TempDirectory(), "qt", 0);
  EXPECT_FALSE(name.empty());
  platform::DeleteFile(name);
  EXPECT_TRUE(platform::CreateDirectory(name));
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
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

void WriteBytes(const std::string& path, const std::string& bytes) {
  platform::CreateFileExclusive(path)->WriteBuffer(bytes.data(), bytes.size());
}

std::string ReadBytes(const std::string& path) {
  auto stream = platform::OpenFileShared(path);
  std::string bytes(static_cast<size_t>(stream->Size()), '\0');
  stream->ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace quill::test
