// Stands for a running program that holds a file open without sharing, as
// an application holds its own DLL, until it is told to let go:
//
//   hold_file.exe <file> <release file>
//
// Prints "holding <file>" once the file is held, then waits until the
// release file exists (ten minutes at most), closes the file, prints
// "released" and ends with 0. Ends with 1 when the file cannot be opened.
#include <cstdio>

#include "platform/win32/win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::printf("cannot open %s: error %lu\n", quill::win32::Narrow(argv[1], -1, CP_UTF8).c_str(),
                static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::printf("holding %s\n", quill::win32::Narrow(argv[1], -1, CP_UTF8).c_str());
  std::fflush(stdout);
  for (int tick = 0; tick < 6000 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++tick) Sleep(100);
  CloseHandle(held);
  std::printf("released\n");
  std::fflush(stdout);
  return 0;
}
