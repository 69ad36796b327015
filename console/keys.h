#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace console {

// A key as the PC keyboard buffer held it: an ordinary key is one character
// (code != 0); an extended key is code 0 followed by its scan code.
struct PcKey {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const PcKey&, const PcKey&) = default;
};

inline PcKey CharacterKey(std::uint8_t code) { return PcKey{code, 0}; }
inline PcKey ExtendedKey(std::uint8_t scan) { return PcKey{0, scan}; }

// The text PollKey hands back: one character, or two with the first 0.
std::string KeyText(PcKey key);

// Keys that have no character of their own. Every device names keys this way
// and one table turns them into PC scan codes, so the window and the terminal
// cannot disagree.
enum class NamedKey : std::uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

// The extended PC key of a named key.
PcKey PcKeyFor(NamedKey key);

// Control characters every device produces the same way.
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kCtrlC = 3;

// What a device reports from the outside world.
struct InputEvent {
  enum class Kind : std::uint8_t {
    Key,          // a key that yields a character or an extended code
    KeyDownOnly,  // a shift, control, alt or lock key went down: wakes waits, queues nothing
    Close,        // the user asked the program to end (window closed)
    Pointer,      // a mouse button, or the mouse moved more than a few pixels: ends only a screensaver
  };
  Kind kind = Kind::Key;
  PcKey key{};

  static InputEvent Pressed(PcKey key) { return {Kind::Key, key}; }
  static InputEvent ModifierDown() { return {Kind::KeyDownOnly, {}}; }
  static InputEvent CloseRequest() { return {Kind::Close, {}}; }
  static InputEvent PointerUsed() { return {Kind::Pointer, {}}; }
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

}  // namespace console
