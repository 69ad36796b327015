#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace console {

// A reply of the terminal's own to one of the queries the device asks at
// start, as the input decoder recognises it among the keys.
struct TerminalReply {
  enum class Kind : std::uint8_t {
    DeviceAttributes,  // CSI ? a ; b ... c; value[0]: 1 when attribute 4 (sixel) is among them
    ModeReport,        // CSI ? mode ; state $ y; value[0]: the mode, value[1]: its state
    SixelGeometry,     // CSI ? 2 ; 0 ; width ; height S; value[0]: width, value[1]: height
    KeyboardFlags,     // CSI ? flags u, the kitty keyboard protocol's; value[0]: the flags
    CellSize,          // CSI 6 ; height ; width t; value[0]: width, value[1]: height (pixels)
    TextAreaSize,      // CSI 4 ; height ; width t; as CellSize
    KittyGraphics,     // APC G ... ST; value[0]: 1 when it says OK
  };
  Kind kind = Kind::DeviceAttributes;
  int value[2] = {};
  friend bool operator==(const TerminalReply&, const TerminalReply&) = default;
};

// The numbers in replies are taken up to this; anything larger is no real size.
inline constexpr int kLargestReplyNumber = 1'000'000;

// The reply a control sequence is, from its parameter bytes (a private
// marker first, if any), its intermediate byte (0: none) and its final byte;
// nothing when it is no reply the device asks for. cut: more parameter bytes
// came than were kept (a device-attributes reply is still one).
std::optional<TerminalReply> CsiReply(std::span<const std::uint8_t> parameters, std::uint8_t intermediate,
                                      std::uint8_t final_byte, bool cut);

// The reply a string is (APC, DCS, OSC, ...), from its introducer (the byte
// after ESC) and its first bytes, as many as were kept.
std::optional<TerminalReply> StringReply(std::uint8_t introducer, std::span<const std::uint8_t> body);

}  // namespace console
