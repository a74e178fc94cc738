# The installer stub: the engine with the Windows platform, static and
# stripped, padded to exactly its budget (the compiled-in payload offset).
set(QUILL_STUB_BUDGET 364544)

file(GLOB stub_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/*.cpp)
add_executable(quill-stub WIN32 ${stub_src} ${PROJECT_SOURCE_DIR}/src/ui/quill-stub.rc)
target_include_directories(quill-stub PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quill-stub PRIVATE quill_install JPEG::JPEG comctl32)
target_compile_options(quill-stub PRIVATE -Os)
# ASLR stays on: no --disable-dynamicbase.
target_link_options(quill-stub PRIVATE -static -s -Os -Wl,--gc-sections)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/ui/quill-stub.rc APPEND PROPERTY
             OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/src/ui/quill-stub.manifest)
add_custom_command(TARGET quill-stub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:quill-stub> -DBUDGET=${QUILL_STUB_BUDGET}
          -P ${PROJECT_SOURCE_DIR}/cmake/pad-stub.cmake
  VERBATIM)

# The wizard and the wait form.
include(${CMAKE_CURRENT_LIST_DIR}/quill-ui.cmake)
