#pragma once

#include <cstdint>
#include <memory>

#include "console/device.h"
#include "console/display_environment.h"

namespace console {

// The screensaver hack's device: the picture drawn into an X window that
// another program (the screensaver daemon) made, or into the root window.
// It reads no keyboard or mouse, asks nothing of the window (no size, title
// or full screen), never beeps, follows the window's size, and reports an
// ending (CloseRequest) when the window goes away; SIGTERM or SIGINT ends the
// process at once with status 0. Open throws RunTimeFailure when the display
// or window cannot be used, or the display does not answer within 2 s.
// window 0 means the screen's root window, on the X display DISPLAY names.
std::unique_ptr<Device> MakeHackDeviceFor(std::uint64_t window, const DisplayEnvironment& displays);

// The program loads this device from a module of its own, so that only a hack
// loads libX11; the module exports one function of this name and type, which
// makes a device as MakeHackDeviceFor does; the caller owns it.
inline constexpr const char kHackModuleEntry[] = "velmorandistrel_make_hack_device";
using MakeHackDeviceFunction = Device* (*)(std::uint64_t window, const DisplayEnvironment& displays);

}  // namespace console
