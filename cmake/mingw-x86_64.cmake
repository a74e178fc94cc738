# 64-bit Windows: the same code built to run the Windows tests under wine64
# where the kernel cannot run 32-bit programs (and so wine32).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
