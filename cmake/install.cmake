# Installing and packaging, included by the top CMakeLists.txt (paths are relative to the
# project's root).

# Makes the toys' icons from their frames (tools/make_icons.sh); not installed.
add_executable(icon_from_frame tools/icon_from_frame.cpp)
set_target_properties(icon_from_frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
target_link_libraries(icon_from_frame PRIVATE pc)

# Installing: `cmake --install build [--prefix DIR]` puts the toys in bin/ and the manual
# page, the desktop entries, their icons and the AppStream metadata in share/.
include(GNUInstallDirs)
install(TARGETS tramol tramol4 tramol5 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT toys)

# The manual page, with the version filled in and compressed as Debian wants it; tramol4
# and tramol5 are links to it.
find_program(TRAMOL_GZIP gzip REQUIRED)
configure_file(man/tramol.6.in man/tramol.6 @ONLY)
add_custom_command(OUTPUT man/tramol.6.gz
  COMMAND ${TRAMOL_GZIP} -9nkf man/tramol.6
  DEPENDS ${CMAKE_BINARY_DIR}/man/tramol.6)
add_custom_target(manual ALL DEPENDS man/tramol.6.gz)
file(CREATE_LINK tramol.6.gz ${CMAKE_BINARY_DIR}/man/tramol4.6.gz SYMBOLIC)
file(CREATE_LINK tramol.6.gz ${CMAKE_BINARY_DIR}/man/tramol5.6.gz SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/man/tramol.6.gz ${CMAKE_BINARY_DIR}/man/tramol4.6.gz ${CMAKE_BINARY_DIR}/man/tramol5.6.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT data)

# A menu entry for each toy, opening it in a window, with icons made from the toys' own
# pictures (tools/make_icons.sh), and the metadata a software centre lists them by.
install(FILES data/tramol.desktop data/tramol4.desktop data/tramol5.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT data)
install(DIRECTORY data/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT data)
install(FILES data/invalid.tramol.tramol.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT data)
