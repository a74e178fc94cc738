# The Windows dependencies when cross-compiling: zlib, built once by
# scripts/build-win-deps into build/win-deps
# (i686; build/win-deps-x86_64 for the 64-bit test build) and offered under
# the same target names as the Linux build's packages.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_root "${PROJECT_SOURCE_DIR}/build/win-deps-x86_64")
else()
  set(_root "${PROJECT_SOURCE_DIR}/build/win-deps")
endif()
set(QUILL_WIN_DEPS_ROOT "${_root}" CACHE PATH "Where scripts/build-win-deps keeps the libraries")
set(_deps "${QUILL_WIN_DEPS_ROOT}/install")

if(NOT EXISTS "${_deps}/lib/libz.a" OR NOT EXISTS "${_deps}/lib/libdeflate.a")
  message(STATUS "Building the ${CMAKE_SYSTEM_PROCESSOR} dependencies (scripts/build-win-deps)")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-win-deps" "${QUILL_WIN_DEPS_ROOT}"
                          "${CMAKE_SYSTEM_PROCESSOR}"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "scripts/build-win-deps failed")
  endif()
endif()

function(quill_win_dep target lib)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${_deps}/lib/${lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include")
endfunction()

quill_win_dep(Libdeflate::Libdeflate libdeflate.a)
quill_win_dep(ZLIB::ZLIB libz.a)
