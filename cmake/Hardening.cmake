# Built hardened, as Debian builds its packages (dpkg-buildflags with
# hardening=+all): the program reads bytes from terminals, displays and
# keyboards it does not control. For the program, its modules, the tests and
# the benchmarks alike:
#
#   -fstack-protector-strong              a canary on every frame with an array or an address taken
#   -D_FORTIFY_SOURCE=2                   copies and prints of known sizes checked (optimised builds only)
#   -Wformat -Werror=format-security      no printf with a format that is not a literal
#   -Wl,-z,relro -Wl,-z,now               every symbol bound at start, then the tables made read-only
#   PIE                                   the program loads at a random address, like its modules
#
# Not with the sanitizers: the fortified functions bypass their checks of
# reads and writes, which see more than the stack protector does. Not on a
# web page either, which is not an ELF file.
set(VELMORANDISTREL_HARDENED OFF)
option(VELMORANDISTREL_HARDENING "Build with Debian's hardening flags (stack protector, fortify, RELRO, PIE)" ON)
if(NOT VELMORANDISTREL_HARDENING OR EMSCRIPTEN)
  return()
endif()
if(VELMORANDISTREL_SANITIZE)
  message(STATUS "Hardening flags left out: the sanitizers check reads and writes themselves")
  return()
endif()

set(VELMORANDISTREL_HARDENED ON)  # tests/packaging checks the result
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
# The static libraries are then built -fPIC, whose code inlines none of its
# own global functions, as a function of the same name in another library
# could take their place at load time: the terminal's input decoder took 1.5
# times as long. Nothing can take their place here (the program is no
# library, the modules export their entry point alone): the compiler is told.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-semantic-interposition VELMORANDISTREL_HAS_NO_SEMANTIC_INTERPOSITION)
if(VELMORANDISTREL_HAS_NO_SEMANTIC_INTERPOSITION)
  add_compile_options(-fno-semantic-interposition)
endif()
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# glibc fortifies only optimised code, and warns of the macro without optimisation.
# A compiler that defines it already (with another level) is overridden.
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
add_link_options(LINKER:-z,relro LINKER:-z,now)
