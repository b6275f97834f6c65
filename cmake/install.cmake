# Installing and packaging, included by the top CMakeLists.txt (paths are relative to the
# project's root).

# Makes the toys' icons from their frames (tools/make_icons.sh); not installed.
add_executable(icon_from_frame tools/icon_from_frame.cpp)
set_target_properties(icon_from_frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
target_link_libraries(icon_from_frame PRIVATE pc_files)

# gallery/make.sh asks it whether a new recording is the same as the committed one; it reads
# GIFs, with giflib, as only the tests do.
if(TARGET pc_gif_reading)
  add_executable(gif_same tools/gif_same.cpp)
  set_target_properties(gif_same PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  target_link_libraries(gif_same PRIVATE pc_gif_reading)
endif()

# Installing: `cmake --install build [--prefix DIR]` puts the toys in bin/ and the manual
# page, the desktop entries, their icons and the AppStream metadata in share/. The Debian
# package (cpack -G DEB, below) puts the toys in /usr/games, where Debian keeps games, and
# adds the copyright file and the changelog.
include(GNUInstallDirs)
install(TARGETS tramol tramol4 tramol5 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT toys)
install(TARGETS tramol tramol4 tramol5 RUNTIME DESTINATION games COMPONENT debian EXCLUDE_FROM_ALL)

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
# pictures (tools/make_icons.sh), and the metadata a software centre lists them by. The
# entries start the toy by its full path, which is known only as it is installed (the
# prefix may be given then): in bin/ for `cmake --install`, in /usr/games in the package.
function(tramol_desktop_entries component toys_dir)
  foreach(toy tramol tramol4 tramol5)
    install(CODE "
      set(TRAMOL_TOY_PATH \"${toys_dir}/${toy}\")
      configure_file(\"${CMAKE_SOURCE_DIR}/data/${toy}.desktop.in\"
                     \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${toy}.desktop\" @ONLY)"
      COMPONENT ${component} ${ARGN})
  endforeach()
endfunction()
tramol_desktop_entries(desktop \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
tramol_desktop_entries(debian \${CMAKE_INSTALL_PREFIX}/games EXCLUDE_FROM_ALL)
install(DIRECTORY data/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT data)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT desktop)  # the package has its copyright file
install(FILES data/invalid.tramol.tramol.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT data)

# The Debian package: `cpack -G DEB` in the build directory gives tramol_<version>_<arch>.deb,
# its dependencies found by dpkg-shlibdeps (Debian: dpkg-dev). Besides the above it holds the
# copyright file, the changelog compressed as Debian wants it, and lintian's overrides.
configure_file(data/debian/changelog debian/changelog COPYONLY)
add_custom_command(OUTPUT debian/changelog.gz
  COMMAND ${TRAMOL_GZIP} -9nkf debian/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(debian_changelog ALL DEPENDS debian/changelog.gz)
install(FILES data/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES data/debian/lintian-overrides RENAME tramol
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)

set(TRAMOL_PACKAGE_MAINTAINER "tramol developers <dev@tramol.invalid>" CACHE STRING "The Debian package's maintainer")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tramol)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small physics toys from a 16-bit DOS PC")
set(CPACK_PACKAGE_DESCRIPTION "Three small interactive physics toys from a 16-bit DOS PC, running
exactly as they did there on an emulated PC of their own: every frame is
the frame the original computed. tramol is a spring chain hanging between
the mouse and a fixed point, tramol4 a chain that falls on a pixel
landscape and bounces off its slopes, tramol5 a spring net dragged by one
corner. They play in a window or in a terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRAMOL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: the plugin that draws the window's decorations where the compositor
# draws none (Debian only recommends it with libdecor).
if("window" IN_LIST TRAMOL_DISPLAYS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdecor-0-plugin-1-cairo")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_options.cmake)
# The package takes the toys from the `debian` component (/usr/games), not from `toys` (bin/).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};tramol;data;/;${CMAKE_BINARY_DIR};tramol;debian;/")
include(CPack)
