/*
 * Asks the X server for a window's present size through a function looked up at run time, with an
 * empty result when no answer can be had.
 */
#include "console/window/x_window_size.h"

#include "console/window/x_connection.h"

namespace console {

namespace {

// Xlib's XGetGeometry(display, drawable, root, x, y, width, height, border, depth).
using GetGeometry = int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*,
                            unsigned*);

GetGeometry LoadedGetGeometry() {
  // Looked up once and kept, null included: a first call before Xlib is loaded leaves all later
  // calls without a size.
  static const auto get_geometry = reinterpret_cast<GetGeometry>(XlibFunction("XGetGeometry"));
  return get_geometry;
}

}  // namespace

std::optional<WindowSize> XWindowSize(void* x_display, unsigned long x_window) {
  const GetGeometry get_geometry = LoadedGetGeometry();
  if (get_geometry == nullptr || x_display == nullptr || x_window == 0) return std::nullopt;
  // Xlib writes through every one of these pointers, so the values not used here need room too.
  unsigned long root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (get_geometry(x_display, x_window, &root, &x, &y, &width, &height, &border, &depth) == 0) return std::nullopt;
  // The inside size: X counts the border separately.
  return WindowSize{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace console
