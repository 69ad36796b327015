/*
 * Turns SDL key events into the program's input events and tells real key presses from those of
 * keys held since before the window had the keyboard. TakeKey handles the order of presses and
 * releases through the caller's AltTap, and passes what is left to KeyDownEvent, which keeps no
 * state and maps one keycode by trying groups of keys in turn. Separately, the Take functions for
 * X events record in HeldKeys which keys are down and what the latest event was. KeyPressCounts
 * reads only that latest event, so it must be asked before the next X event is fed in.
 */
#include <SDL.h>

#include <optional>
#include <string_view>

#include "console/codepage.h"
#include "console/window/window_device.h"

// What SDL's keys mean as a PC keyboard gives them.
namespace console {

namespace {

bool IsModifierKeycode(SDL_Keycode keycode) {
  switch (keycode) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_MODE: return true;
    default: return false;
  }
}

// With Num Lock off the keypad's 5 matches nothing here or in KeypadCharacter, so KeyDownEvent
// ends up giving ModifierDown for it.
std::optional<NamedKey> NamedKeyFor(SDL_Keycode keycode, bool num_lock) {
  switch (keycode) {
    case SDLK_UP: return NamedKey::Up;
    case SDLK_DOWN: return NamedKey::Down;
    case SDLK_LEFT: return NamedKey::Left;
    case SDLK_RIGHT: return NamedKey::Right;
    case SDLK_HOME: return NamedKey::Home;
    case SDLK_END: return NamedKey::End;
    case SDLK_PAGEUP: return NamedKey::PageUp;
    case SDLK_PAGEDOWN: return NamedKey::PageDown;
    case SDLK_INSERT: return NamedKey::Insert;
    case SDLK_DELETE: return NamedKey::Delete;
    case SDLK_F1: return NamedKey::F1;
    case SDLK_F2: return NamedKey::F2;
    case SDLK_F3: return NamedKey::F3;
    case SDLK_F4: return NamedKey::F4;
    case SDLK_F5: return NamedKey::F5;
    case SDLK_F6: return NamedKey::F6;
    case SDLK_F7: return NamedKey::F7;
    case SDLK_F8: return NamedKey::F8;
    case SDLK_F9: return NamedKey::F9;
    case SDLK_F10: return NamedKey::F10;
    case SDLK_F11: return NamedKey::F11;
    case SDLK_F12: return NamedKey::F12;
    default: break;
  }
  if (num_lock) return std::nullopt;  // the keypad gives digits
  switch (keycode) {
    case SDLK_KP_8: return NamedKey::Up;
    case SDLK_KP_2: return NamedKey::Down;
    case SDLK_KP_4: return NamedKey::Left;
    case SDLK_KP_6: return NamedKey::Right;
    case SDLK_KP_7: return NamedKey::Home;
    case SDLK_KP_1: return NamedKey::End;
    case SDLK_KP_9: return NamedKey::PageUp;
    case SDLK_KP_3: return NamedKey::PageDown;
    case SDLK_KP_0: return NamedKey::Insert;
    case SDLK_KP_PERIOD: return NamedKey::Delete;
    default: return std::nullopt;
  }
}

// The character of a keypad key with Num Lock on, or of its operator keys.
std::optional<char> KeypadCharacter(SDL_Keycode keycode, bool num_lock) {
  // The operator keys give their character whatever Num Lock says, so they are matched before it
  // is looked at.
  switch (keycode) {
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_PLUS: return '+';
    case SDLK_KP_EQUALS: return '=';
    default: break;
  }
  if (!num_lock) return std::nullopt;
  if (keycode == SDLK_KP_0) return '0';
  // SDL numbers keypad 1 to 9 in a row with 0 after 9, so 0 needs its own test: keypad 7 is '1' +
  // 6, which is '7'.
  if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return static_cast<char>('1' + (keycode - SDLK_KP_1));
  if (keycode == SDLK_KP_PERIOD) return '.';
  return std::nullopt;
}

// Digits and punctuation with Shift, as the US keyboard prints them on the keys.
char UsShifted(char unshifted) {
  // The two strings pair up by position and must stay the same length: '2' is at index 1 in the
  // first, and index 1 of the second is '@'.
  static constexpr std::string_view kPlain = "1234567890-=[]\\;',./`";
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"<>?~";
  const std::size_t at = kPlain.find(unshifted);
  return at == std::string_view::npos ? unshifted : kShifted[at];
}

// Ctrl with a key that is not a letter: the few that make a control character on a PC.
std::optional<std::uint8_t> ControlPunctuation(char unshifted) {
  switch (unshifted) {
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '6': return 30;
    case '-': return 31;
    case ' ': return ' ';
    default: return std::nullopt;
  }
}

}  // namespace

bool IsFullScreenToggle(std::int32_t keycode, std::uint16_t modifiers) {
  return (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER) && (modifiers & KMOD_ALT) != 0;
}

KeyOutcome TakeKey(AltTap& alt, bool down, bool repeat, std::int32_t keycode, std::uint16_t modifiers) {
  const bool alt_key = keycode == SDLK_LALT || keycode == SDLK_RALT;
  if (!down) {
    // Read before the next line clears it. After Alt, Enter, Alt released, the Enter has already
    // cleared the flag, so the release gives nothing.
    const bool tapped = alt_key && alt.alone;
    if (alt_key) alt.alone = false;
    return {tapped ? std::optional(InputEvent::ModifierDown()) : std::nullopt, false};
  }
  if (alt_key) {
    // A repeat must not set the flag again, or Alt still held after Alt+F1 would count as a lone
    // Alt on its release.
    if (!repeat) alt.alone = true;
    return {};
  }
  alt.alone = false;  // Alt with another key is not a lone Alt
  // Tested before KeyDownEvent so that the Enter never becomes input; repeats of a held Alt+Enter
  // are swallowed without switching back and forth.
  if (IsFullScreenToggle(keycode, modifiers)) return {std::nullopt, !repeat};
  if (repeat && IsModifierKeycode(keycode)) return {};
  return {KeyDownEvent(keycode, modifiers), false};  // a held key repeats, as on a PC
}

void TakeKeymap(HeldKeys& keys, const char (&keymap)[32]) {
  for (std::size_t keycode = 0; keycode < keys.held.size(); ++keycode) {
    // Byte keycode / 8, lowest bit first: keycode 38 is bit 6 of byte 4.
    const bool down = (static_cast<unsigned char>(keymap[keycode / 8]) >> (keycode % 8) & 1U) != 0;
    // Each keymap replaces the whole held set, so a key no longer down in it drops out.
    keys.held[keycode] = down && !keys.down[keycode];  // what was pressed here before is not held from before
  }
  keys.latest = HeldKeys::Latest::Keymap;
}

void TakeXKey(HeldKeys& keys, bool press, unsigned keycode) {
  // Keeps the bitset accesses below in range: operator[] does not check its index, and reset and
  // set throw past the end.
  if (keycode >= keys.held.size()) {
    keys.latest = HeldKeys::Latest::Other;
    return;
  }
  if (!press) {
    keys.held.reset(keycode);
    keys.down.reset(keycode);
    keys.latest = HeldKeys::Latest::Other;
    return;
  }
  // A press of a held key is not noted in down; otherwise the next keymap would take it for one
  // pressed here, and its repeats would start to count.
  if (!keys.held[keycode]) keys.down.set(keycode);
  keys.latest = keys.held[keycode] ? HeldKeys::Latest::HeldPress : HeldKeys::Latest::CountedPress;
}

void TakeOtherXEvent(HeldKeys& keys) { keys.latest = HeldKeys::Latest::Other; }

bool KeyPressCounts(const HeldKeys& keys) {
  return keys.latest != HeldKeys::Latest::Keymap && keys.latest != HeldKeys::Latest::HeldPress;
}

InputEvent KeyDownEvent(std::int32_t keycode, std::uint16_t modifiers) {
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool caps_lock = (modifiers & KMOD_CAPS) != 0;
  const bool num_lock = (modifiers & KMOD_NUM) != 0;
  const auto character = [](int code) { return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(code))); };

  if (IsModifierKeycode(keycode)) return InputEvent::ModifierDown();
  // Shift, Ctrl and Alt make no difference to named keys: Shift+F1 gives the same key as F1.
  if (const std::optional<NamedKey> named = NamedKeyFor(keycode, num_lock)) {
    return InputEvent::Pressed(PcKeyFor(*named));
  }
  switch (keycode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return character(ctrl ? 10 : kEnter);
    case SDLK_ESCAPE: return character(kEscape);
    case SDLK_BACKSPACE: return character(ctrl ? 127 : kBackspace);
    case SDLK_TAB: return character(kTab);
    default: break;
  }
  if (const std::optional<char> keypad = KeypadCharacter(keycode, num_lock)) return character(*keypad);

  if (keycode >= 'a' && keycode <= 'z') {
    if (ctrl) return character(keycode - 'a' + 1);  // Ctrl+A is 1 ... Ctrl+C is 3 ... Ctrl+Z is 26
    // Shift and Caps Lock cancel out: either alone turns 'g' (103) into 103 - 97 + 65 = 71, 'G',
    // while both together leave it small.
    return character(shift != caps_lock ? keycode - 'a' + 'A' : keycode);
  }
  if (keycode >= ' ' && keycode <= '~') {
    const char plain = static_cast<char>(keycode);
    // Ctrl is looked at before Shift, so Ctrl+6 and Ctrl+Shift+6 both give 30; Ctrl+1 has no
    // control character and gives ModifierDown.
    if (ctrl) {
      const std::optional<std::uint8_t> control = ControlPunctuation(plain);
      return control ? character(*control) : InputEvent::ModifierDown();
    }
    return character(shift ? UsShifted(plain) : plain);
  }
  // A layout's own letters arrive as their Unicode character.
  if ((keycode & SDLK_SCANCODE_MASK) == 0 && keycode > 127 && !ctrl) {
    // SDL keycodes without the scancode bit are Unicode values, so é arrives as 233 and becomes
    // 130 in code page 437. A character that page lacks falls through to ModifierDown.
    if (const std::optional<std::uint8_t> code = UnicodeToCp437(static_cast<char32_t>(keycode))) {
      return character(*code);
    }
  }
  // Any other key still went down: it ends a wait for a key, but gives nothing to read.
  return InputEvent::ModifierDown();
}

}  // namespace console
