#pragma once

#include <cstdint>
#include <memory>

#include "console/device.h"
#include "console/device_choice.h"
#include "console/display_environment.h"
#include "console/graphics_choice.h"

namespace console {

// The one place that picks a device. Automatic opens the window when the
// display environment names a display (DISPLAY or WAYLAND_DISPLAY) and the window starts,
// otherwise the terminal; without a display variable it does not start SDL at
// all. Window insists on the window and throws RunTimeFailure when it cannot
// open. A window device comes back already open (Open again does nothing), so
// the choice is settled before the program starts; the terminal is opened by
// the console as usual, except when a graphics choice insists: then it is
// opened here, so a choice the terminal cannot show throws UsageFailure
// before anything is drawn. The WebAssembly build has the web page's device only.
std::unique_ptr<Device> MakeDevice(DeviceChoice choice, GraphicsChoice graphics, const DisplayEnvironment& displays);

// A screensaver hack's device: the star field drawn into an X window the
// program did not create (0: the screen's root window), which it reads no
// input from and otherwise leaves alone. Comes back open; throws
// RunTimeFailure when the build has none or the window cannot be drawn in.
std::unique_ptr<Device> MakeHackDevice(std::uint64_t window, const DisplayEnvironment& displays);

}  // namespace console
