# Cross-compiling for Windows with Debian's MinGW-w64; included by the
# toolchain files, which set CMAKE_SYSTEM_PROCESSOR and QUILL_MINGW_TRIPLE.
# The win32 thread model (threads through CreateThread, no winpthreads) keeps
# the installer stub smallest.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUILL_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUILL_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${QUILL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUILL_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUILL_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${QUILL_MINGW_TRIPLE}-strip CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot (the dependencies that
# scripts/build-win-deps makes are named by cmake/win-deps.cmake); programs
# from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")

# Code linked into the stub is built for size, one function or datum per
# section so that the linker drops what nobody calls.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
