# The installer's windows: the wizard, the wait form and their helpers
# (src/ui/wizard, src/ui/controls), a library that the stub and the test
# program driving the windows both link. The pictures are resources of
# src/ui/wizard.rc, compiled into each program that shows them.
file(GLOB quill_ui_src CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/src/ui/wizard/*.cpp ${PROJECT_SOURCE_DIR}/src/ui/controls/*.cpp)
add_library(quill_ui STATIC ${quill_ui_src})
target_include_directories(quill_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quill_ui PUBLIC quill_install JPEG::JPEG comctl32 msimg32 uuid ole32 shell32 gdi32)
target_compile_options(quill_ui PRIVATE -Os)
set(QUILL_UI_RC ${PROJECT_SOURCE_DIR}/src/ui/wizard.rc)
file(GLOB quill_ui_pictures ${PROJECT_SOURCE_DIR}/src/ui/pictures/*)
set_property(SOURCE ${QUILL_UI_RC} APPEND PROPERTY OBJECT_DEPENDS ${quill_ui_pictures})

target_link_libraries(quill-stub PRIVATE quill_ui)
target_sources(quill-stub PRIVATE ${QUILL_UI_RC})
