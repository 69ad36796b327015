#pragma once

#include <optional>

namespace console {

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The size an X window has on its server, asked of the server (one round
// trip), through the Xlib that SDL loaded. SDL takes a full-screen request as
// granted and reports the screen's size, but with no window manager nobody
// grants it and the window keeps the size it was made with. Nothing when the
// server cannot say (no Xlib loaded, the window gone).
std::optional<WindowSize> XWindowSize(void* x_display, unsigned long x_window);

}  // namespace console
