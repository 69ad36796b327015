# Installation and the Debian package.
#
#   cmake --install build/release --prefix ~/.local    # or /usr/local, as root
#   cd build/release && cpack -G DEB                    # velmorandistrel_<version>_<arch>.deb
#
# Everything goes where a desktop looks for it: the program in games/ (where
# Debian puts games and demos; VELMORANDISTREL_PROGRAM_DIR=bin puts it in bin/
# instead), the manual page in section 6 (games and demos), the desktop entry
# and the icons for the application menus, the AppStream metadata for
# software centres, the completion for bash, the licences and the changelog
# in the documentation folder.

include(GNUInstallDirs)

set(VELMORANDISTREL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

set(VELMORANDISTREL_PROGRAM_DIR games CACHE STRING
    "The program's folder under the install prefix: games (Debian's place for games) or bin")
# The program finds its window module at ../lib/velmorandistrel from its own
# folder, so that folder is one level under the prefix.
if(NOT VELMORANDISTREL_PROGRAM_DIR MATCHES "^[A-Za-z0-9_-]+$")
  message(FATAL_ERROR "VELMORANDISTREL_PROGRAM_DIR must be one folder under the prefix (games or bin), "
                      "not '${VELMORANDISTREL_PROGRAM_DIR}'")
endif()
install(TARGETS velmorandistrel RUNTIME DESTINATION ${VELMORANDISTREL_PROGRAM_DIR})
# The window device's module, which the program finds from its own place:
# <prefix>/games/velmorandistrel loads <prefix>/lib/velmorandistrel/velmorandistrel-window.so.
if(TARGET velmorandistrel-window)
  install(TARGETS velmorandistrel-window LIBRARY DESTINATION ${VELMORANDISTREL_MODULE_DIR})
endif()
# The screensaver hack's device, and XScreenSaver's description of the hack.
if(TARGET velmorandistrel-hack)
  install(TARGETS velmorandistrel-hack LIBRARY DESTINATION ${VELMORANDISTREL_MODULE_DIR})
  install(FILES ${VELMORANDISTREL_PACKAGING_DIR}/velmorandistrel.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
endif()

# The manual page, with the version filled in, and the changelog: compressed
# as Debian installs them (man and zless read both ways).
configure_file(${VELMORANDISTREL_PACKAGING_DIR}/velmorandistrel.6
               ${CMAKE_CURRENT_BINARY_DIR}/velmorandistrel.6 @ONLY)
set(manual_page ${CMAKE_CURRENT_BINARY_DIR}/velmorandistrel.6)
set(changelog ${VELMORANDISTREL_PACKAGING_DIR}/changelog)
find_program(VELMORANDISTREL_GZIP gzip)
if(VELMORANDISTREL_GZIP)
  set(compressed_files)
  foreach(file IN ITEMS ${manual_page} ${changelog})
    get_filename_component(name ${file} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${VELMORANDISTREL_GZIP} -9 -n -c ${file} > ${compressed}
      DEPENDS ${file}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND compressed_files ${compressed})
  endforeach()
  add_custom_target(velmorandistrel-compressed-docs ALL DEPENDS ${compressed_files})
  set(manual_page ${CMAKE_CURRENT_BINARY_DIR}/velmorandistrel.6.gz)
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
endif()
install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The desktop entry is named by the component id of the AppStream metadata
# (AppStream.cmake), as software centres want.
set(VELMORANDISTREL_APP_ID invalid.velmorandistrel.velmorandistrel)
install(FILES ${VELMORANDISTREL_PACKAGING_DIR}/${VELMORANDISTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Bash completion of the options, where the bash-completion package looks
# for it when the program's name is first completed.
install(FILES ${VELMORANDISTREL_PACKAGING_DIR}/velmorandistrel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmorandistrel)

# The icons are squares of the star field, drawn by tools/screenshots.sh.
foreach(size 256 128 64 48)
  install(FILES ${VELMORANDISTREL_PACKAGING_DIR}/icons/${size}x${size}/velmorandistrel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The licences: the program's (MIT), the font's (SIL Open Font License) and
# the notice that says which files each covers. Debian looks for them all in
# one file named "copyright".
set(licence_files ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE
                  ${PROJECT_SOURCE_DIR}/console/FONT-LICENSE.txt)
set(copyright_file ${CMAKE_CURRENT_BINARY_DIR}/copyright)
add_custom_command(
  OUTPUT ${copyright_file}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${copyright_file}
          "-DPARTS=${VELMORANDISTREL_PACKAGING_DIR}/copyright-header;${licence_files}"
          -P ${VELMORANDISTREL_PACKAGING_DIR}/copyright.cmake
  DEPENDS ${VELMORANDISTREL_PACKAGING_DIR}/copyright-header ${VELMORANDISTREL_PACKAGING_DIR}/copyright.cmake
          ${licence_files}
  COMMENT "Gathering the licences into the copyright file"
  VERBATIM)
add_custom_target(velmorandistrel-copyright ALL DEPENDS ${copyright_file})
install(FILES ${licence_files} ${copyright_file} ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmorandistrel)
set(CPACK_PACKAGE_VENDOR "Velmorandistrel developers")
# The project, not a person, maintains the package. It has no mail address of
# its own, so the address is on the reserved .invalid domain: Debian's form,
# and plainly not a place to write to.
set(VELMORANDISTREL_MAINTAINER "Velmorandistrel developers <developers@velmorandistrel.invalid>")
set(CPACK_PACKAGE_CONTACT ${VELMORANDISTREL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three layers of falling stars between two notice screens")
# Kept to lines of under 80 characters, as Debian's tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A re-creation of a 1993 PC star-field show. A notice screen of coloured"
  "text panels comes up over five seconds, then an intro card, then three"
  "layers of stars fall down a 640x350, 16-colour screen at different speeds"
  "and brightnesses: a dim twinkling far layer, a grey middle layer and a"
  "white fast near layer, with now and then a falling dot. A key ends the"
  "star field and brings the notice back; another ends the program."
  ""
  "It opens its own full-screen window when a display is available, and runs"
  "in any xterm-compatible terminal otherwise.")
include(${PROJECT_SOURCE_DIR}/cmake/AppStream.cmake)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # velmorandistrel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMORANDISTREL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(VELMORANDISTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(CPACK_VELMORANDISTREL_PROGRAM_DIR ${VELMORANDISTREL_PROGRAM_DIR})
if(VELMORANDISTREL_DPKG_SHLIBDEPS)
  # The libraries of every program and library in the package, with their
  # versions: the C++ runtime for the program, SDL2 for the window module, X11
  # and its extensions library for the hack's (the program loads the modules,
  # it links neither library itself; check_deb.sh makes sure the dependencies
  # are still there). DebianDepends.cmake runs dpkg-shlibdeps when cpack
  # starts, on the files the build made.
  set(CPACK_VELMORANDISTREL_DPKG_SHLIBDEPS ${VELMORANDISTREL_DPKG_SHLIBDEPS})
  set(CPACK_VELMORANDISTREL_SHLIBDEPS_DIR ${CMAKE_BINARY_DIR}/shlibdeps)
  set(CPACK_VELMORANDISTREL_ELF_FILES ${CMAKE_BINARY_DIR}/velmorandistrel)
  if(TARGET velmorandistrel-window)
    list(APPEND CPACK_VELMORANDISTREL_ELF_FILES ${CMAKE_BINARY_DIR}/${VELMORANDISTREL_WINDOW_MODULE})
  endif()
  if(TARGET velmorandistrel-hack)
    list(APPEND CPACK_VELMORANDISTREL_ELF_FILES ${CMAKE_BINARY_DIR}/${VELMORANDISTREL_HACK_MODULE})
  endif()
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  if(TARGET velmorandistrel-window)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsdl2-2.0-0")
  endif()
  if(TARGET velmorandistrel-hack)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libx11-6, libxext6")
  endif()
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake)

# The source package leaves out builds and the repository's own files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/" "/\\\\.cache/" "\\\\.swp$")

include(CPack)
