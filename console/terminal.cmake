# The terminal device: raw mode, the renderer and the input decoder.
add_library(console_terminal STATIC
  terminal_device.cpp
)
target_link_libraries(console_terminal PUBLIC console_core)
