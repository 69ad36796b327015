#include "console/keys.h"

#include <array>

namespace console {

std::string KeyText(PcKey key) {
  if (key.code != 0) return std::string(1, static_cast<char>(key.code));
  return std::string{'\0', static_cast<char>(key.scan)};
}

PcKey PcKeyFor(NamedKey key) {
  // PC scan codes of the extended keys, in NamedKey order.
  static constexpr std::array<std::uint8_t, 22> kScanCodes = {
      72, 80, 75, 77, 71, 79, 73, 81, 82, 83,            // arrows, editing keys
      59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134,  // F1-F12
  };
  return ExtendedKey(kScanCodes.at(static_cast<std::size_t>(key)));
}

}  // namespace console
