# Builds the program for a web page with Debian's emscripten package.
#
# Debian's emscripten runs its JavaScript tools with the `node` found first,
# which finds Debian's JavaScript modules (acorn and the like) only through
# NODE_PATH when it is not Debian's own node; and it runs its Python with the
# first `python3`, which must be Debian's for the modules emscripten needs.
# Every compile and link therefore runs with both set, whatever the shell has.
set(VELMORANDISTREL_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Where Debian's emscripten package lives")
if(NOT EXISTS ${VELMORANDISTREL_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
  message(FATAL_ERROR "emscripten is not installed (on Debian: apt install emscripten)")
endif()

set(ENV{NODE_PATH} /usr/share/nodejs)
if(EXISTS /usr/bin/python3)
  set(ENV{EMSDK_PYTHON} /usr/bin/python3)
endif()
set(velmorandistrel_web_environment ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
if(EXISTS /usr/bin/python3)
  list(APPEND velmorandistrel_web_environment EMSDK_PYTHON=/usr/bin/python3)
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER ${velmorandistrel_web_environment} CACHE STRING "")
set(CMAKE_CXX_LINKER_LAUNCHER ${velmorandistrel_web_environment} CACHE STRING "")

include(${VELMORANDISTREL_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# The program's failures are C++ exceptions: catching them must work.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")

# Optimised by default: with Asyncify, -O3 makes both the smaller download
# and the faster frames (-Os leaves more calls for Asyncify to instrument).
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "The build type")
endif()
