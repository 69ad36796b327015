#pragma once

#include <string>

namespace console {

// What the environment says about the displays a window or a hack may use,
// read once at start, so that the choice between window and terminal, the
// devices and their probes all go by the same values. A variable that is not
// set, or set to nothing, is empty here.
struct DisplayEnvironment {
  std::string x_display;           // DISPLAY
  std::string wayland_display;     // WAYLAND_DISPLAY
  std::string video_driver;        // SDL_VIDEODRIVER: the window system the user insists on
  std::string x_authority;         // XAUTHORITY, else .Xauthority in HOME: the X cookies
  std::string runtime_folder;      // XDG_RUNTIME_DIR: where Wayland's sockets are
  std::string screensaver_window;  // XSCREENSAVER_WINDOW: the window the screensaver daemon made

  bool HasDisplay() const { return !x_display.empty() || !wayland_display.empty(); }

  // The variables of this process.
  static DisplayEnvironment FromProcess();
};

}  // namespace console
