# Installing the quill tool with the Windows programs it packs, and the .deb
# made of that install (cpack). The tool finds the programs by default where
# these rules put them: <prefix>/share/quill/, beside its <prefix>/bin/.
#
# The Linux build has no Windows programs of its own: it installs those of a
# win32 preset build, named by QUILL_WINDOWS_BUILD_DIR (build/win32 of the
# source tree by default; build it first). Set it empty to install the tool
# alone, which then packs installers with a placeholder stub.
set(QUILL_PROGRAMS_DIR ${CMAKE_INSTALL_DATADIR}/quill)

if(WIN32)
  # The Windows build installs its own programs: quill.exe into bin/, the
  # stub and the uninstaller beside each other as on Linux.
  foreach(program quill-stub quill-uninst)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${QUILL_PROGRAMS_DIR})
    endif()
  endforeach()
  return()
endif()

if(QUILL_WINDOWS_BUILD_DIR)
  set(windows_programs ${QUILL_WINDOWS_BUILD_DIR}/src)
  install(CODE "
    if(NOT EXISTS \"${windows_programs}/quill-stub.exe\")
      message(FATAL_ERROR \"${windows_programs}/quill-stub.exe is missing: build the Windows programs first \"
                          \"(cmake --preset win32 && cmake --build --preset win32), or set QUILL_WINDOWS_BUILD_DIR \"
                          \"to their build folder (empty: install the tool without them)\")
    endif()")
  install(FILES ${windows_programs}/quill-stub.exe DESTINATION ${QUILL_PROGRAMS_DIR})
  install(FILES ${windows_programs}/quill-uninst.exe DESTINATION ${QUILL_PROGRAMS_DIR} OPTIONAL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Self-extracting installers for Windows desktop applications")
set(CPACK_PACKAGE_DESCRIPTION
    "quill packs a folder and its install script into one Windows installer (a 32-bit stub with a
two-page Chinese wizard), looks inside installers and install logs, and installs them unattended
into a Windows-like machine folder on Linux. The package carries the installer stub and, when it
was built, the uninstaller.")
set(CPACK_PACKAGE_CONTACT "Quill developers <quill@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Only the tool and the Windows programs: nothing of the tests' libraries.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
