/*
 * Gathers the display variables of the process into one value, working out the X authority file
 * when none is named.
 */
#include "console/display_environment.h"

#include "console/environment.h"

namespace console {

DisplayEnvironment DisplayEnvironment::FromProcess() {
  DisplayEnvironment environment;
  environment.x_display = EnvironmentValue("DISPLAY");
  environment.wayland_display = EnvironmentValue("WAYLAND_DISPLAY");
  environment.video_driver = EnvironmentValue("SDL_VIDEODRIVER");
  environment.x_authority = EnvironmentValue("XAUTHORITY");
  // XAUTHORITY wins when set; without HOME too, the path stays empty instead of becoming
  // "/.Xauthority".
  if (const std::string home = EnvironmentValue("HOME"); environment.x_authority.empty() && !home.empty()) {
    environment.x_authority = home + "/.Xauthority";
  }
  environment.runtime_folder = EnvironmentValue("XDG_RUNTIME_DIR");
  environment.screensaver_window = EnvironmentValue("XSCREENSAVER_WINDOW");
  return environment;
}

}  // namespace console
