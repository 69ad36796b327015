#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>

#include "console/device.h"
#include "console/display_environment.h"
#include "console/keys.h"

namespace console {

// The window device: the 640x350 picture in a desktop full-screen window at
// the 4:3 shape of the monitor it was made for, keys as a PC keyboard gives
// them, the speaker as a square wave. Making it touches no SDL; Open starts
// SDL and the window and throws RunTimeFailure when they cannot start. The
// display environment says which display to try (SDL itself reads the same
// variables of the process).
std::unique_ptr<Device> MakeWindowDevice(const DisplayEnvironment& displays);

// The program loads the window device from a module, so that only a window
// run loads SDL. The module exports one function of this name and type, which
// makes a device as MakeWindowDevice does; the caller owns it.
inline constexpr const char kWindowModuleEntry[] = "velmorandistrel_make_window_device";
using MakeWindowDeviceFunction = Device* (*)(const DisplayEnvironment& displays);

// What a key going down means, from SDL's keycode and modifier state (passed
// as plain integers so this header needs no SDL): a character or extended key,
// ModifierDown for a key that gives neither (shift, lock keys and the like).
InputEvent KeyDownEvent(std::int32_t keycode, std::uint16_t modifiers);

// Alt+Enter switches between full screen and a window and is never a key.
bool IsFullScreenToggle(std::int32_t keycode, std::uint16_t modifiers);

// Whether an Alt key is down with no other key pressed since: only its release
// tells a lone Alt, which counts as a key going down, from the start of Alt+Enter.
struct AltTap {
  bool alone = false;
};

// What one key going down (down = true) or coming up means for the program:
// the input it gives, if any, and whether it switches full screen. Alt+Enter
// gives no input, neither its Alt nor its Enter; a lone Alt gives ModifierDown
// on its release; other modifier and lock keys count on their press, and a
// held modifier's repeats count not at all.
struct KeyOutcome {
  std::optional<InputEvent> input;
  bool toggle_full_screen = false;
};
KeyOutcome TakeKey(AltTap& alt, bool down, bool repeat, std::int32_t keycode, std::uint16_t modifiers);

// Keys that were already down when the window got the keyboard: the key that
// started the program, still held, or one stuck down. X repeats a held key
// into the window that gets the focus, and SDL makes up a press of each
// modifier held then; neither is the user pressing a key, and either would end
// a screensaver at once. Fed X's own events as they come (SDL_SYSWMEVENT, in
// the order SDL takes them), it tells whether the key press SDL makes of the
// latest one counts. A held key counts again once it is let go and pressed.
struct HeldKeys {
  std::bitset<256> held;  // X keycodes down as the window got the keyboard, not let go since
  std::bitset<256> down;  // X keycodes pressed since, that counted
  enum class Latest : std::uint8_t { Other, Keymap, CountedPress, HeldPress };
  Latest latest = Latest::Other;  // X's latest event, whose key events SDL is making
};
// KeymapNotify: the keys down (one bit a keycode) as the window gets the keyboard or the pointer.
void TakeKeymap(HeldKeys& keys, const char (&keymap)[32]);
void TakeXKey(HeldKeys& keys, bool press, unsigned keycode);
void TakeOtherXEvent(HeldKeys& keys);
// Whether the key press SDL reports now counts: not when it is the repeat of a
// held key, nor SDL's making-up after a keymap; every press does without X's events.
bool KeyPressCounts(const HeldKeys& keys);

// The speaker's output format: mono signed 16-bit samples at this rate.
inline constexpr int kToneSampleRate = 44100;

}  // namespace console
