# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
#
# The Debian package's Depends, from dpkg-shlibdeps run on the built program
# and window module. CPack can run dpkg-shlibdeps itself, but then it also
# adds postinst and postrm scripts that call ldconfig for any shared object
# under /usr/lib, and the window module there is private to the program: no
# other program links it, so the package needs no maintainer scripts.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# Section games puts the program in /usr/games.
if(NOT CPACK_VELMORANDISTREL_PROGRAM_DIR STREQUAL "games")
  message(FATAL_ERROR "The Debian package puts the program in /usr/games: configure with "
                      "-DVELMORANDISTREL_PROGRAM_DIR=games, not ${CPACK_VELMORANDISTREL_PROGRAM_DIR}")
endif()

# Without dpkg-shlibdeps, Packaging.cmake has set the Depends without versions.
if(NOT CPACK_VELMORANDISTREL_DPKG_SHLIBDEPS)
  return()
endif()

set(arguments)
foreach(file IN LISTS CPACK_VELMORANDISTREL_ELF_FILES)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is not built: build the project before cpack")
  endif()
  list(APPEND arguments -e${file})
endforeach()

# dpkg-shlibdeps wants a debian/control in its working folder; an empty one will do.
set(scratch ${CPACK_VELMORANDISTREL_SHLIBDEPS_DIR})
file(MAKE_DIRECTORY ${scratch}/debian)
file(WRITE ${scratch}/debian/control "")
execute_process(
  COMMAND ${CPACK_VELMORANDISTREL_DPKG_SHLIBDEPS} -O ${arguments}
  WORKING_DIRECTORY ${scratch}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE said
  ERROR_VARIABLE complaints
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT said MATCHES "^shlibs:Depends=([^\n]+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}):\n${said}\n${complaints}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
