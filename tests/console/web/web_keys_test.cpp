/*
 * Checks how a browser's key events become the PC key events the program reads. WebKeyDownEvent is
 * tested as a plain mapping from key text, key place, modifiers and repeat to an event. TakeWebKey
 * is tested over sequences, with a WebAltTap carrying what happened since Alt went down from one
 * event to the next. Results are of three kinds: a key, a bare ModifierDown for a press that gives
 * no character, or nothing at all.
 */
#include "console/web/web_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace console {
namespace {

struct KeyCase {
  const char* key;
  const char* code;
  unsigned modifiers;
  // An empty optional means the press gives no event; ModifierDown is still an event, though it
  // carries no key.
  std::optional<InputEvent> expected;
};

InputEvent Character(int code) { return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(code))); }
// Keys without a character are told apart by scan code, so Extended(72) is the up arrow, while
// Character(72) would be the letter H.
InputEvent Extended(int scan) { return InputEvent::Pressed(ExtendedKey(static_cast<std::uint8_t>(scan))); }

std::string Describe(const KeyCase& c) {
  return std::string("key '") + c.key + "' code " + c.code + " modifiers " + std::to_string(c.modifiers);
}

TEST(WebKeys, KeysGiveThePcCodesOfTheOtherDevices) {
  // The key text decides in general: Numpad8 gives an arrow or the digit 8 by its text alone. With
  // Ctrl the place matters as well, so that a Cyrillic layout still gives Ctrl+C. Control
  // characters are the ASCII code less 64: Z is 90 and gives 26, [ is 91 and gives 27, and 6
  // counts as ^, 94, and gives 30.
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
      {"é", "Digit2", 0, Character(130)},            // code page 437 has it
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
  // Alt is in this list because WebKeyDownEvent looks at one press alone; holding Alt back until
  // its release is the work of TakeWebKey.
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
  // The press that switches full screen gives no event here, whether first or repeated, so the
  // program does not also read an Enter.
  EXPECT_EQ(WebKeyDownEvent("Enter", "Enter", kWebAlt, false), std::nullopt);
  EXPECT_EQ(WebKeyDownEvent("Enter", "NumpadEnter", kWebAlt, true), std::nullopt);
}

// One key event on the page, down or up, and what the program gets from it.
struct Step {
  bool down;
  const char* key;
  // The modifiers as they stand with this event: Alt's own press already has kWebAlt, its release
  // has it no longer.
  unsigned modifiers;
  bool repeat;
  std::optional<InputEvent> expected;
};

TEST(WebKeys, ALoneAltCountsOnItsReleaseAndAltEnterNever) {
  // Whether Alt is alone cannot be known on its press, so the press gives nothing and the answer
  // waits for the release.
  const Step alt_down{true, "Alt", kWebAlt, false, std::nullopt};
  const Step alt_held{true, "Alt", kWebAlt, true, std::nullopt};
  const Step alt_up{false, "Alt", 0, false, InputEvent::ModifierDown()};
  // The same event as alt_up with the opposite result; only what the WebAltTap saw before it makes
  // the difference.
  const Step alt_up_after_other{false, "Alt", 0, false, std::nullopt};
  const Step alt_enter{true, "Enter", kWebAlt, false, std::nullopt};
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a lone Alt", {alt_down, alt_up}},
      {"a lone Alt held", {alt_down, alt_held, alt_held, alt_up}},
      {"Alt+Enter", {alt_down, alt_enter, alt_up_after_other}},
      {"Alt+Enter held", {alt_down, alt_enter, {true, "Enter", kWebAlt, true, std::nullopt}, alt_up_after_other}},
      {"Alt+x", {alt_down, {true, "x", kWebAlt, false, Character('x')}, alt_up_after_other}},
      {"Alt+Shift",
       {alt_down, {true, "Shift", kWebAlt | kWebShift, false, InputEvent::ModifierDown()}, alt_up_after_other}},
      {"Shift then Alt",
       {{true, "Shift", kWebShift, false, InputEvent::ModifierDown()},
        {true, "Alt", kWebAlt | kWebShift, false, std::nullopt},
        alt_up}},
      {"a release with no press", {alt_up_after_other}},
      {"a second lone Alt", {alt_down, alt_up, alt_down, alt_up}},
      {"Alt+Enter, then a lone Alt", {alt_down, alt_enter, alt_up_after_other, alt_down, alt_up}},
      {"an other key's release", {alt_down, {false, "x", kWebAlt, false, std::nullopt}, alt_up}},
  };
  for (const auto& c : cases) {
    // One state lasts through all steps of a case, and a new one starts each case. The cases with
    // two Alt presses depend on this: the second press has to start afresh, whatever happened
    // during the first.
    WebAltTap alt;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      // No key place is given, so these results rest on key text and modifiers alone.
      EXPECT_EQ(TakeWebKey(alt, step.down, step.key, "", step.modifiers, step.repeat), step.expected)
          << c.what << ", step " << i;
    }
  }
}

TEST(WebKeys, OtherModifiersAndLockKeysCountOnTheirPress) {
  // Alt is left out, as TakeWebKey counts it on release. These keys give their one event on the
  // first press, and nothing while held or when let go.
  for (const char* key : {"Shift", "Control", "AltGraph", "Meta", "CapsLock", "NumLock", "ScrollLock"}) {
    WebAltTap alt;
    EXPECT_EQ(TakeWebKey(alt, true, key, "", 0, false), InputEvent::ModifierDown()) << key;
    EXPECT_EQ(TakeWebKey(alt, true, key, "", 0, true), std::nullopt) << key;
    EXPECT_EQ(TakeWebKey(alt, false, key, "", 0, false), std::nullopt) << key;
  }
}

TEST(WebKeys, MalformedKeyTextIsAKeyGoingDownAndNothingMore) {
  // In turn: a lead byte with nothing after it, a continuation byte alone, a three-byte character
  // cut after two, two characters that name no key, and a whole four-byte character with one more
  // behind it.
  for (const char* key : {"\xC3", "\xA9", "\xE2\x82", "ab", "\xF0\x9F\x98\x80x"}) {
    EXPECT_EQ(WebKeyDownEvent(key, "", 0, false), InputEvent::ModifierDown()) << key;
  }
}

}  // namespace
}  // namespace console
