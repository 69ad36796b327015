# The window device (SDL2), built when VELMORANDISTREL_WINDOW is on and SDL2 is found.
#
# The program itself does not link SDL: a terminal run should not load SDL and
# the dozens of X, Wayland and sound libraries it pulls in (they cost start-up
# time and several MiB of memory). The window device is a small module that the
# device factory loads when it opens a window. console_window is the same
# device as a static library, for the tests that drive it directly.
if(VELMORANDISTREL_WINDOW)
  find_package(SDL2)
  if(SDL2_FOUND)
    add_library(console_window STATIC window_device.cpp)
    target_link_libraries(console_window PUBLIC console_core PRIVATE SDL2::SDL2)

    # Where the module is installed, relative to the prefix, and so relative to the program.
    set(VELMORANDISTREL_WINDOW_MODULE_DIR lib/velmorandistrel CACHE INTERNAL "")
    set(VELMORANDISTREL_WINDOW_MODULE velmorandistrel-window.so CACHE INTERNAL "")

    set_target_properties(console_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
    add_library(velmorandistrel-window MODULE window_device.cpp)
    target_link_libraries(velmorandistrel-window PRIVATE console_core SDL2::SDL2)
    target_compile_definitions(velmorandistrel-window PRIVATE VELMORANDISTREL_WINDOW_MODULE_ENTRY=1)
    # Only the entry point is exported; the console code inside stays private to the module.
    target_link_options(velmorandistrel-window PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    set_target_properties(velmorandistrel-window PROPERTIES
      PREFIX ""
      OUTPUT_NAME velmorandistrel-window
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      # Beside the program in the build folder, where the factory also looks.
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  else()
    message(STATUS "SDL2 not found: building the terminal device only")
  endif()
endif()
