#pragma once

namespace console {

// Which device the program asks the factory for (device_factory.h):
// Automatic, the window where a display is there, else the terminal; or one
// that insists (--terminal, --window).
enum class DeviceChoice { Automatic, Terminal, Window };

}  // namespace console
