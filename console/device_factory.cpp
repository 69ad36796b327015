#include "console/devices.h"

#include <cstdlib>

#include "console/failure.h"

#if VELMORANDISTREL_HAS_WINDOW
#include "console/window_device.h"
#endif

namespace console {

namespace {

#if VELMORANDISTREL_HAS_WINDOW
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Open is lazy in the console, so the window is opened here to learn whether it starts.
std::unique_ptr<Device> OpenedWindow() {
  std::unique_ptr<Device> window = MakeWindowDevice();
  window->Open();
  return window;
}
#endif

}  // namespace

std::unique_ptr<Device> MakeDevice(DeviceChoice choice) {
  switch (choice) {
    case DeviceChoice::Window:
#if VELMORANDISTREL_HAS_WINDOW
      return OpenedWindow();
#else
      throw RunTimeFailure("this build has no window device");
#endif
    case DeviceChoice::Automatic:
#if VELMORANDISTREL_HAS_WINDOW
      if (DisplayAvailable()) {
        try {
          return OpenedWindow();
        } catch (const RunTimeFailure&) {
          // No window after all (the display is unreachable): the terminal it is.
        }
      }
#endif
      break;
    case DeviceChoice::Terminal:
      break;
  }
  return MakeTerminalDevice();
}

}  // namespace console
