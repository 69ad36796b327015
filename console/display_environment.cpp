#include "console/display_environment.h"

#include <cstdlib>

namespace console {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

DisplayEnvironment DisplayEnvironment::FromProcess() {
  DisplayEnvironment environment;
  environment.x_display = Variable("DISPLAY");
  environment.wayland_display = Variable("WAYLAND_DISPLAY");
  environment.video_driver = Variable("SDL_VIDEODRIVER");
  environment.x_authority = Variable("XAUTHORITY");
  if (const std::string home = Variable("HOME"); environment.x_authority.empty() && !home.empty()) {
    environment.x_authority = home + "/.Xauthority";
  }
  environment.runtime_folder = Variable("XDG_RUNTIME_DIR");
  environment.screensaver_window = Variable("XSCREENSAVER_WINDOW");
  return environment;
}

}  // namespace console
