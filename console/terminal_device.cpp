// Placeholder until the terminal device lands.
#include "console/devices.h"
#include "console/failure.h"

namespace console {
std::unique_ptr<Device> MakeTerminalDevice() { throw RunTimeFailure("no terminal device yet"); }
}  // namespace console
