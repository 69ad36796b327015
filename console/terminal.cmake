# The terminal device: raw mode, the renderer and the input decoder.
add_library(console_terminal STATIC
  terminal_device.cpp
  terminal_input.cpp
  terminal_render.cpp
)
target_link_libraries(console_terminal PUBLIC console_core)
