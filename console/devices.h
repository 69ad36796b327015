#pragma once

#include <memory>

#include "console/device.h"

namespace console {

enum class DeviceChoice { Automatic, Terminal, Window };

// The one place that picks a device. Automatic opens the window when a display
// is available and the window starts, otherwise the terminal.
std::unique_ptr<Device> MakeDevice(DeviceChoice choice);

std::unique_ptr<Device> MakeTerminalDevice();

}  // namespace console
