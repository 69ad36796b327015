#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/keys.h"

namespace console {

// The kitty keyboard protocol's flags the terminal device pushes: unambiguous
// escape codes (1), press, repeat and release events (2), the shifted key and
// the key's place on a US layout (4), all keys as escape codes, modifier and
// lock keys alone too (8), and the text a key types (16).
inline constexpr int kKittyKeyboardFlags = 1 | 2 | 4 | 8 | 16;

// One key report of the protocol: "CSI key[:shifted[:base]] ; modifiers[:event] ;
// text u", and the functional keys' "CSI 1 ; modifiers:event A" and
// "CSI n ; modifiers:event ~" forms.
struct KittyReport {
  enum class Event : std::uint8_t { Press, Repeat, Release };
  static constexpr std::size_t kMostText = 4;

  std::uint8_t final_byte = 'u';
  std::uint32_t key = 0;       // the unshifted key's code point, a functional key's number, or the "n" of "n~"
  std::uint32_t shifted = 0;   // the key with Shift, when the terminal says (0: not said)
  std::uint32_t base = 0;      // the key in the same place on a US layout, when it differs (0: not said)
  std::uint8_t modifiers = 0;  // 1 Shift, 2 Alt, 4 Ctrl, 8 Super, 16 Hyper, 32 Meta, 64 Caps Lock, 128 Num Lock
  Event event = Event::Press;
  char32_t text[kMostText] = {};
  std::size_t text_length = 0;
};

// Whether a control sequence with these parameter bytes and final byte may be
// a report of the protocol rather than a legacy key: it ends in 'u', has
// sub-parameters (':'), or is F3's "CSI R" or the keypad's "CSI E".
bool LooksLikeKittyReport(const std::uint8_t* parameters, std::size_t size, std::uint8_t final_byte);

// Parses a report; nothing when it is malformed (a field or number out of
// range, too many fields, an unknown final byte).
std::optional<KittyReport> ParseKittyReport(const std::uint8_t* parameters, std::size_t size, std::uint8_t final_byte);

// What a report means, as the PC keyboard would have it: keys with a
// character or an extended code (a press, or a held key's repeat), KeyDownOnly
// for a modifier, lock or other key without a PC code going down, nothing for
// releases and for the repeats of keys without a code. Appends at most
// kMostText events.
void AppendKittyEvents(const KittyReport& report, std::vector<InputEvent>& events);

}  // namespace console
