#include "console/devices.h"

#include "console/failure.h"

namespace console {

std::unique_ptr<Device> MakeDevice(DeviceChoice choice) {
  switch (choice) {
    case DeviceChoice::Window:
      throw RunTimeFailure("this build has no window device");
    case DeviceChoice::Automatic:
    case DeviceChoice::Terminal:
      break;
  }
  return MakeTerminalDevice();
}

}  // namespace console
