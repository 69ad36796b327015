#include "console/web/web_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace console {
namespace {

struct KeyCase {
  const char* key;
  const char* code;
  unsigned modifiers;
  std::optional<InputEvent> expected;
};

InputEvent Character(int code) { return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(code))); }
InputEvent Extended(int scan) { return InputEvent::Pressed(ExtendedKey(static_cast<std::uint8_t>(scan))); }

std::string Describe(const KeyCase& c) {
  return std::string("key '") + c.key + "' code " + c.code + " modifiers " + std::to_string(c.modifiers);
}

TEST(WebKeys, KeysGiveThePcCodesOfTheOtherDevices) {
  const KeyCase cases[] = {
      {"a", "KeyA", 0, Character('a')},
      {"A", "KeyA", kWebShift, Character('A')},
      {"A", "KeyA", 0, Character('A')},  // Caps Lock: the browser already gives the capital
      {"!", "Digit1", kWebShift, Character('!')},
      {" ", "Space", 0, Character(' ')},
      {"Enter", "Enter", 0, Character(kEnter)},
      {"Enter", "NumpadEnter", 0, Character(kEnter)},
      {"Enter", "Enter", kWebControl, Character(10)},
      {"Escape", "Escape", 0, Character(kEscape)},
      {"Backspace", "Backspace", 0, Character(kBackspace)},
      {"Backspace", "Backspace", kWebControl, Character(127)},
      {"Tab", "Tab", kWebShift, Character(kTab)},
      {"ArrowUp", "ArrowUp", 0, Extended(72)},
      {"ArrowUp", "Numpad8", 0, Extended(72)},  // the keypad with Num Lock off
      {"8", "Numpad8", 0, Character('8')},
      {"ArrowLeft", "ArrowLeft", kWebShift, Extended(75)},
      {"PageDown", "PageDown", 0, Extended(81)},
      {"Delete", "Delete", 0, Extended(83)},
      {"F1", "F1", 0, Extended(59)},
      {"F10", "F10", 0, Extended(68)},
      {"F12", "F12", 0, Extended(134)},
      {"c", "KeyC", kWebControl, Character(kCtrlC)},
      {"C", "KeyC", kWebControl | kWebShift, Character(kCtrlC)},
      {"с", "KeyC", kWebControl, Character(kCtrlC)},  // a Cyrillic layout: the key's place decides
      {"z", "KeyZ", kWebControl, Character(26)},
      {"[", "BracketLeft", kWebControl, Character(27)},
      {"6", "Digit6", kWebControl, Character(30)},
      {" ", "Space", kWebControl, Character(' ')},
      {"1", "Digit1", kWebControl, InputEvent::ModifierDown()},  // no control character: a key went down
      {"x", "KeyX", kWebAlt, Character('x')},
      {"é", "Digit2", 0, Character(130)},  // code page 437 has it
      {"€", "KeyE", 0, InputEvent::ModifierDown()},  // it has not
      {"Dead", "BracketLeft", 0, InputEvent::ModifierDown()},
      {"Unidentified", "", 0, InputEvent::ModifierDown()},
      {"ContextMenu", "ContextMenu", 0, InputEvent::ModifierDown()},
      {"", "", 0, InputEvent::ModifierDown()},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(WebKeyDownEvent(c.key, c.code, c.modifiers, false), c.expected) << Describe(c);
  }
}

TEST(WebKeys, ModifierAndLockKeysAloneWakeTheWaitsAndQueueNothing) {
  for (const char* key : {"Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock", "ScrollLock"}) {
    EXPECT_EQ(WebKeyDownEvent(key, "", 0, false), InputEvent::ModifierDown()) << key;
    // Held down, it went down once.
    EXPECT_EQ(WebKeyDownEvent(key, "", 0, true), std::nullopt) << key;
  }
  // A held ordinary key repeats, as on a PC.
  EXPECT_EQ(WebKeyDownEvent("a", "KeyA", 0, true), Character('a'));
}

TEST(WebKeys, AltEnterSwitchesFullScreenAndIsNeverAKey) {
  EXPECT_TRUE(IsWebFullScreenToggle("Enter", kWebAlt));
  EXPECT_TRUE(IsWebFullScreenToggle("Enter", kWebAlt | kWebShift));
  EXPECT_FALSE(IsWebFullScreenToggle("Enter", 0));
  EXPECT_FALSE(IsWebFullScreenToggle("a", kWebAlt));
  EXPECT_EQ(WebKeyDownEvent("Enter", "Enter", kWebAlt, false), std::nullopt);
  EXPECT_EQ(WebKeyDownEvent("Enter", "NumpadEnter", kWebAlt, true), std::nullopt);
}

TEST(WebKeys, MalformedKeyTextIsAKeyGoingDownAndNothingMore) {
  for (const char* key : {"\xC3", "\xA9", "\xE2\x82", "ab", "\xF0\x9F\x98\x80x"}) {
    EXPECT_EQ(WebKeyDownEvent(key, "", 0, false), InputEvent::ModifierDown()) << key;
  }
}

}  // namespace
}  // namespace console
