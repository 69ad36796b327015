/*
 * Turns one browser key event, given as key name, key place and modifier bits, into at most one
 * InputEvent. TakeWebKey handles both directions: it settles Alt by itself through the caller's
 * WebAltTap and hands other keys going down to WebKeyDownEvent. That function tries its cases in a
 * fixed order, from Alt+Enter through named keys to single characters, and the first match wins.
 * The WebAltTap is all that lasts between calls, so events must come in the order they happened.
 */
#include "console/web/web_keys.h"

#include <array>
#include <cstdint>
#include <utility>

#include "console/codepage.h"

namespace console {

namespace {

// The comparison is exact, case included. "Alt" matters here only to direct callers of
// WebKeyDownEvent, as TakeWebKey deals with it earlier.
bool IsModifierName(std::string_view key) {
  static constexpr std::array<std::string_view, 15> kModifiers = {
      "Shift", "Control", "Alt",      "AltGraph", "Meta",       "OS",     "Super",     "Hyper",
      "Fn",    "FnLock",  "CapsLock", "NumLock",  "ScrollLock", "Symbol", "SymbolLock"};
  for (std::string_view name : kModifiers) {
    if (key == name) return true;
  }
  return false;
}

// Enter, Escape, Backspace and Tab are absent because they give characters, which WebKeyDownEvent
// picks itself.
std::optional<NamedKey> NamedKeyFor(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, NamedKey>, 22> kNames = {{
      {"ArrowUp", NamedKey::Up},     {"ArrowDown", NamedKey::Down},
      {"ArrowLeft", NamedKey::Left}, {"ArrowRight", NamedKey::Right},
      {"Home", NamedKey::Home},      {"End", NamedKey::End},
      {"PageUp", NamedKey::PageUp},  {"PageDown", NamedKey::PageDown},
      {"Insert", NamedKey::Insert},  {"Delete", NamedKey::Delete},
      {"F1", NamedKey::F1},          {"F2", NamedKey::F2},
      {"F3", NamedKey::F3},          {"F4", NamedKey::F4},
      {"F5", NamedKey::F5},          {"F6", NamedKey::F6},
      {"F7", NamedKey::F7},          {"F8", NamedKey::F8},
      {"F9", NamedKey::F9},          {"F10", NamedKey::F10},
      {"F11", NamedKey::F11},        {"F12", NamedKey::F12},
  }};
  for (const auto& [name, named] : kNames) {
    if (key == name) return named;
  }
  return std::nullopt;
}

// The one character a key yields, when `key` is exactly one UTF-8 character.
std::optional<char32_t> SingleCharacter(std::string_view key) {
  if (key.empty()) return std::nullopt;
  // The lead byte gives the length and the top bits. For C3 A9 the length is 2 and the value
  // starts at 3; the second byte makes it 3 * 64 + 0x29 = 0xE9.
  const auto lead = static_cast<std::uint8_t>(key[0]);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07U;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0FU;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead >= 0x80) {
    // A continuation byte cannot begin a character.
    return std::nullopt;
  }
  // This also turns away key names: "Dead" starts with a one-byte character but is four bytes
  // long.
  if (key.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(key[i]);
    if ((next & 0xC0U) != 0x80U) return std::nullopt;
    value = (value << 6) | (next & 0x3FU);
  }
  return value;
}

// Ctrl with a key: the letters give 1 to 26, a few others a control character
// as on a PC. The key's place decides where its character does not (a layout
// without Latin letters).
std::optional<std::uint8_t> ControlCharacter(std::optional<char32_t> character, std::string_view code) {
  // A missing character becomes 0, which is in neither letter range, so the key's place decides.
  char32_t letter = character.value_or(0);
  if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
  // A Latin letter wins over the place. A Cyrillic letter on "KeyC" becomes 'c', and so 3.
  if (!(letter >= 'a' && letter <= 'z') && code.size() == 4 && code.substr(0, 3) == "Key") {
    letter = static_cast<char32_t>(code[3] - 'A' + 'a');
  }
  if (letter >= 'a' && letter <= 'z') return static_cast<std::uint8_t>(letter - 'a' + 1);
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 6> kByPlace = {{
      {"BracketLeft", 27},
      {"Backslash", 28},
      {"BracketRight", 29},
      {"Digit6", 30},
      {"Minus", 31},
      {"Space", ' '},
  }};
  for (const auto& [place, control] : kByPlace) {
    if (code == place) return control;
  }
  return std::nullopt;
}

}  // namespace

// Only the Alt bit is tested, so further modifiers make no difference.
bool IsWebFullScreenToggle(std::string_view key, unsigned modifiers) {
  return key == "Enter" && (modifiers & kWebAlt) != 0;
}

std::optional<InputEvent> TakeWebKey(WebAltTap& alt, bool down, std::string_view key, std::string_view code,
                                     unsigned modifiers, bool repeat) {
  const bool alt_key = key == "Alt";
  if (!down) {
    // Read before the next line clears it.
    const bool tapped = alt_key && alt.alone;
    if (alt_key) alt.alone = false;
    return tapped ? std::optional(InputEvent::ModifierDown()) : std::nullopt;
  }
  if (alt_key) {
    // A repeat must not set this again: after Alt, Tab, a repeating Alt would otherwise count as
    // alone.
    if (!repeat) alt.alone = true;
    return std::nullopt;
  }
  alt.alone = false;  // Alt with another key is not a lone Alt
  return WebKeyDownEvent(key, code, modifiers, repeat);
}

std::optional<InputEvent> WebKeyDownEvent(std::string_view key, std::string_view code, unsigned modifiers,
                                          bool repeat) {
  const bool control = (modifiers & kWebControl) != 0;
  const auto character = [](unsigned value) {
    return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(value)));
  };
  // Comes first, or Enter would become a character below.
  if (IsWebFullScreenToggle(key, modifiers)) return std::nullopt;
  if (IsModifierName(key)) {
    if (repeat) return std::nullopt;  // a held shift key is one key going down
    return InputEvent::ModifierDown();
  }
  // Modifiers are not looked at: Ctrl+Home gives the same key as Home.
  if (const std::optional<NamedKey> named = NamedKeyFor(key)) return InputEvent::Pressed(PcKeyFor(*named));
  if (key == "Enter") return character(control ? 10 : kEnter);
  if (key == "Escape") return character(kEscape);
  if (key == "Backspace") return character(control ? 127 : kBackspace);
  if (key == "Tab") return character(kTab);

  const std::optional<char32_t> single = SingleCharacter(key);
  // With Control held, a key without a control character never falls through to its plain
  // character.
  if (control) {
    const std::optional<std::uint8_t> code_point = ControlCharacter(single, code);
    return code_point ? character(*code_point) : InputEvent::ModifierDown();
  }
  if (single && *single >= ' ' && *single <= '~') return character(*single);
  if (single && *single > 127) {
    if (const std::optional<std::uint8_t> cp437 = UnicodeToCp437(*single)) return character(*cp437);
  }
  // Any other key still went down (a dead key, a media key): it ends a wait
  // for a key, but gives nothing to read.
  return InputEvent::ModifierDown();
}

}  // namespace console
