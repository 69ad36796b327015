/*
 * Checks how the window turns SDL's key events into the PC keys the program reads. KeyDownEvent
 * maps a single press, and IsFullScreenToggle recognises Alt with Enter. TakeKey handles presses
 * and releases in order, with an AltTap remembering whether Alt was used with another key. The
 * last part covers X11, where HeldKeys follows the raw X events so that a key already down when
 * the window gets the focus does not count as pressed. The sequence tests keep one state object
 * through all steps, as each result depends on the steps before.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "console/window/window_device.h"

namespace console {
namespace {

InputEvent Char(int code) { return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(code))); }
// Named keys are looked up with PcKeyFor, so the cases need no scan codes of their own.
InputEvent Named(NamedKey key) { return InputEvent::Pressed(PcKeyFor(key)); }

struct KeyCase {
  const char* what;
  SDL_Keycode keycode;
  std::uint16_t modifiers;
  InputEvent expected;
};

TEST(KeyDownEventTest, KeysGiveWhatAUsPcKeyboardGives) {
  // SDL gives the same keycode with or without Shift, so the shifted character has to come from
  // the modifiers, by the US layout: SDLK_2 with Shift is @. For letters Shift and Caps Lock
  // cancel each other. Keypad keys likewise have one keycode each, and KMOD_NUM chooses between
  // digit and arrow. A letter outside ASCII arrives as its Unicode value and leaves as its code
  // page 437 byte: 0xE9 becomes 0x82.
  const KeyCase cases[] = {
      {"a letter", SDLK_a, KMOD_NONE, Char('a')},
      {"shift gives a capital", SDLK_q, KMOD_LSHIFT, Char('Q')},
      {"caps lock gives a capital", SDLK_q, KMOD_CAPS, Char('Q')},
      {"shift under caps lock gives small", SDLK_q, KMOD_CAPS | KMOD_RSHIFT, Char('q')},
      {"a digit", SDLK_7, KMOD_NONE, Char('7')},
      {"shifted digit", SDLK_2, KMOD_LSHIFT, Char('@')},
      {"shifted zero", SDLK_0, KMOD_RSHIFT, Char(')')},
      {"punctuation", SDLK_SEMICOLON, KMOD_NONE, Char(';')},
      {"shifted punctuation", SDLK_SEMICOLON, KMOD_LSHIFT, Char(':')},
      {"shifted quote", SDLK_QUOTE, KMOD_LSHIFT, Char('"')},
      {"shifted backquote", SDLK_BACKQUOTE, KMOD_LSHIFT, Char('~')},
      {"shifted slash", SDLK_SLASH, KMOD_LSHIFT, Char('?')},
      {"caps lock leaves digits alone", SDLK_5, KMOD_CAPS, Char('5')},
      {"space", SDLK_SPACE, KMOD_NONE, Char(' ')},
      {"Ctrl+A", SDLK_a, KMOD_LCTRL, Char(1)},
      {"Ctrl+C", SDLK_c, KMOD_RCTRL, Char(kCtrlC)},
      {"Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, Char(26)},
      {"Ctrl+[ is Esc", SDLK_LEFTBRACKET, KMOD_LCTRL, Char(27)},
      {"Ctrl with a digit gives no character", SDLK_1, KMOD_LCTRL, InputEvent::ModifierDown()},
      {"Alt with a letter gives the letter", SDLK_x, KMOD_LALT, Char('x')},
      {"Enter", SDLK_RETURN, KMOD_NONE, Char(kEnter)},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, Char(kEnter)},
      {"Esc", SDLK_ESCAPE, KMOD_NONE, Char(kEscape)},
      {"Backspace", SDLK_BACKSPACE, KMOD_NONE, Char(kBackspace)},
      {"Tab", SDLK_TAB, KMOD_NONE, Char(kTab)},
      {"up", SDLK_UP, KMOD_NONE, Named(NamedKey::Up)},
      {"down", SDLK_DOWN, KMOD_NONE, Named(NamedKey::Down)},
      {"left", SDLK_LEFT, KMOD_NONE, Named(NamedKey::Left)},
      {"right with shift", SDLK_RIGHT, KMOD_LSHIFT, Named(NamedKey::Right)},
      {"Home", SDLK_HOME, KMOD_NONE, Named(NamedKey::Home)},
      {"End", SDLK_END, KMOD_NONE, Named(NamedKey::End)},
      {"Page Up", SDLK_PAGEUP, KMOD_NONE, Named(NamedKey::PageUp)},
      {"Page Down", SDLK_PAGEDOWN, KMOD_NONE, Named(NamedKey::PageDown)},
      {"Insert", SDLK_INSERT, KMOD_NONE, Named(NamedKey::Insert)},
      {"Delete (keycode 127) is the extended key", SDLK_DELETE, KMOD_NONE, Named(NamedKey::Delete)},
      {"F1", SDLK_F1, KMOD_NONE, Named(NamedKey::F1)},
      {"F10", SDLK_F10, KMOD_NONE, Named(NamedKey::F10)},
      {"F11", SDLK_F11, KMOD_NONE, Named(NamedKey::F11)},
      {"F12", SDLK_F12, KMOD_NONE, Named(NamedKey::F12)},
      {"keypad digit with Num Lock", SDLK_KP_8, KMOD_NUM, Char('8')},
      {"keypad arrow without Num Lock", SDLK_KP_8, KMOD_NONE, Named(NamedKey::Up)},
      {"keypad Del without Num Lock", SDLK_KP_PERIOD, KMOD_NONE, Named(NamedKey::Delete)},
      {"keypad operator", SDLK_KP_PLUS, KMOD_NONE, Char('+')},
      {"a layout's own letter", 0xE9 /* e with acute */, KMOD_NONE, Char(0x82)},
      {"left shift alone", SDLK_LSHIFT, KMOD_LSHIFT, InputEvent::ModifierDown()},
      {"right control alone", SDLK_RCTRL, KMOD_RCTRL, InputEvent::ModifierDown()},
      {"alt alone", SDLK_LALT, KMOD_LALT, InputEvent::ModifierDown()},
      {"the logo key", SDLK_LGUI, KMOD_LGUI, InputEvent::ModifierDown()},
      {"caps lock", SDLK_CAPSLOCK, KMOD_NONE, InputEvent::ModifierDown()},
      {"num lock", SDLK_NUMLOCKCLEAR, KMOD_NONE, InputEvent::ModifierDown()},
      {"scroll lock", SDLK_SCROLLLOCK, KMOD_NONE, InputEvent::ModifierDown()},
      {"a key with no PC code still went down", SDLK_PRINTSCREEN, KMOD_NONE, InputEvent::ModifierDown()},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const InputEvent event = KeyDownEvent(c.keycode, c.modifiers);
    // Kind, code and scan are compared one by one, so a failure shows which of them differs.
    EXPECT_EQ(event.kind, c.expected.kind);
    EXPECT_EQ(event.key.code, c.expected.key.code);
    EXPECT_EQ(event.key.scan, c.expected.key.scan);
  }
}

TEST(KeyDownEventTest, EveryLetterWithCtrlIsItsControlCharacter) {
  for (SDL_Keycode letter = SDLK_a; letter <= SDLK_z; ++letter) {
    // SDL's letter keycodes are the ASCII codes of the small letters, in one unbroken run, so a
    // gives 1, c gives 3 and z gives 26.
    EXPECT_EQ(KeyDownEvent(letter, KMOD_LCTRL), Char(letter - SDLK_a + 1)) << static_cast<char>(letter);
  }
}

TEST(IsFullScreenToggleTest, OnlyAltWithEnterSwitches) {
  EXPECT_TRUE(IsFullScreenToggle(SDLK_RETURN, KMOD_LALT));
  // Either Alt key will do, and Num Lock being on does not get in the way.
  EXPECT_TRUE(IsFullScreenToggle(SDLK_RETURN, KMOD_RALT | KMOD_NUM));
  EXPECT_TRUE(IsFullScreenToggle(SDLK_KP_ENTER, KMOD_LALT));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_RETURN, KMOD_NONE));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_RETURN, KMOD_LCTRL));
  EXPECT_FALSE(IsFullScreenToggle(SDLK_a, KMOD_LALT));
}

// One key event of a sequence the window might see, and what the program should get from it.
struct KeyStep {
  bool down;
  bool repeat;
  SDL_Keycode keycode;
  // As they stand with this event: Alt's press already carries its own bit, its release no longer
  // does.
  std::uint16_t modifiers;
  // What the program gets to read; empty when the event gives it nothing.
  std::optional<InputEvent> input;
  // Whether this very event switches full screen. It is kept apart from the input because a switch
  // gives no input, and an event without input is usually no switch.
  bool toggle;
};

// Names for the first two columns of a KeyStep, down and then repeat. All four are plain bools, so
// the compiler does not notice the columns being swapped.
constexpr bool kDown = true;
constexpr bool kUp = false;
constexpr bool kRepeat = true;
constexpr bool kFirst = false;
const std::optional<InputEvent> kNothing;
// An event without a key, enough to end a wait for any key. It differs from kNothing, with which
// the program sees no event at all.
const std::optional<InputEvent> kWakes = InputEvent::ModifierDown();

struct KeySequence {
  const char* what;
  std::vector<KeyStep> steps;
};

TEST(TakeKeyTest, AltEnterIsNeverAKeyAndALoneAltCountsOnItsRelease) {
  // Two rules run through these sequences. Enter switches on each first press while Alt is down,
  // so Enter pressed twice under one held Alt switches twice, but a repeat does not. Alt gives its
  // event on release, and only if no other key went down in between; after Enter, a letter or
  // Shift its release gives nothing. Shift, Ctrl and the lock keys give theirs on the press, and a
  // letter gives one on every repeat.
  const KeySequence sequences[] = {
      {"Alt+Enter switches and gives nothing",
       {{kDown, kFirst, SDLK_LALT, KMOD_LALT, kNothing, false},
        {kDown, kFirst, SDLK_RETURN, KMOD_LALT, kNothing, true},
        {kUp, kFirst, SDLK_RETURN, KMOD_LALT, kNothing, false},
        {kUp, kFirst, SDLK_LALT, KMOD_NONE, kNothing, false}}},
      {"Alt let go before Enter",
       {{kDown, kFirst, SDLK_RALT, KMOD_RALT, kNothing, false},
        {kDown, kFirst, SDLK_KP_ENTER, KMOD_RALT | KMOD_NUM, kNothing, true},
        {kUp, kFirst, SDLK_RALT, KMOD_NUM, kNothing, false},
        {kUp, kFirst, SDLK_KP_ENTER, KMOD_NUM, kNothing, false}}},
      {"a held Enter repeats the switch not, and gives no key",
       {{kDown, kFirst, SDLK_LALT, KMOD_LALT, kNothing, false},
        {kDown, kFirst, SDLK_RETURN, KMOD_LALT, kNothing, true},
        {kDown, kRepeat, SDLK_RETURN, KMOD_LALT, kNothing, false},
        {kUp, kFirst, SDLK_LALT, KMOD_NONE, kNothing, false}}},
      {"Alt held, Enter twice: two switches",
       {{kDown, kFirst, SDLK_LALT, KMOD_LALT, kNothing, false},
        {kDown, kFirst, SDLK_RETURN, KMOD_LALT, kNothing, true},
        {kUp, kFirst, SDLK_RETURN, KMOD_LALT, kNothing, false},
        {kDown, kFirst, SDLK_RETURN, KMOD_LALT, kNothing, true},
        {kUp, kFirst, SDLK_LALT, KMOD_NONE, kNothing, false}}},
      {"a lone Alt counts when it comes up, not while it is held",
       {{kDown, kFirst, SDLK_LALT, KMOD_LALT, kNothing, false},
        {kDown, kRepeat, SDLK_LALT, KMOD_LALT, kNothing, false},
        {kUp, kFirst, SDLK_LALT, KMOD_NONE, kWakes, false}}},
      {"Alt with a letter gives the letter, and its release nothing more",
       {{kDown, kFirst, SDLK_LALT, KMOD_LALT, kNothing, false},
        {kDown, kFirst, SDLK_x, KMOD_LALT, Char('x'), false},
        {kUp, kFirst, SDLK_x, KMOD_LALT, kNothing, false},
        {kUp, kFirst, SDLK_LALT, KMOD_NONE, kNothing, false}}},
      {"Shift counts on its press, once however long it is held",
       {{kDown, kFirst, SDLK_LSHIFT, KMOD_LSHIFT, kWakes, false},
        {kDown, kRepeat, SDLK_LSHIFT, KMOD_LSHIFT, kNothing, false},
        {kUp, kFirst, SDLK_LSHIFT, KMOD_NONE, kNothing, false}}},
      {"Ctrl and the lock keys count on their press",
       {{kDown, kFirst, SDLK_RCTRL, KMOD_RCTRL, kWakes, false},
        {kUp, kFirst, SDLK_RCTRL, KMOD_NONE, kNothing, false},
        {kDown, kFirst, SDLK_CAPSLOCK, KMOD_CAPS, kWakes, false},
        {kDown, kFirst, SDLK_NUMLOCKCLEAR, KMOD_NUM, kWakes, false}}},
      {"Shift while Alt is held: Shift counts, the Alt is no lone Alt",
       {{kDown, kFirst, SDLK_LALT, KMOD_LALT, kNothing, false},
        {kDown, kFirst, SDLK_LSHIFT, KMOD_LALT | KMOD_LSHIFT, kWakes, false},
        {kUp, kFirst, SDLK_LSHIFT, KMOD_LALT, kNothing, false},
        {kUp, kFirst, SDLK_LALT, KMOD_NONE, kNothing, false}}},
      {"a held letter repeats, as on a PC",
       {{kDown, kFirst, SDLK_a, KMOD_NONE, Char('a'), false},
        {kDown, kRepeat, SDLK_a, KMOD_NONE, Char('a'), false},
        {kUp, kFirst, SDLK_a, KMOD_NONE, kNothing, false}}},
      {"Enter without Alt is a key", {{kDown, kFirst, SDLK_RETURN, KMOD_NONE, Char(kEnter), false}}},
  };
  for (const KeySequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    // A new state for each sequence, so that an Alt left down in one cannot change the next.
    AltTap alt;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const KeyStep& step = sequence.steps[i];
      // Called for every step, those expected to give nothing included: the state learns from
      // presses and releases alike.
      const KeyOutcome outcome = TakeKey(alt, step.down, step.repeat, step.keycode, step.modifiers);
      EXPECT_EQ(outcome.input, step.input);
      EXPECT_EQ(outcome.toggle_full_screen, step.toggle);
    }
  }
}

}  // namespace
}  // namespace console

namespace console {
namespace {

// One of X's events as the window device takes it, and whether the key press
// SDL makes of it then counts.
struct XStep {
  // Keymap is X's report of all keys down at that moment, Press and Release are single keys, and
  // Other is any other event. In these cases no press counts right after a Keymap, even an empty
  // one, until a further event arrives.
  enum Kind { Keymap, Press, Release, Other } kind;
  unsigned keycode = 0;  // Keymap: the one key down, 0 for none
  // Left out for the Release step, after which the answer is true.
  bool counts = true;    // KeyPressCounts after the step
};

// Passes one step to the function for its kind; each of them updates the same HeldKeys.
void Take(HeldKeys& keys, const XStep& step) {
  // X's keymap has one bit for each of 256 keycodes, hence 32 bytes. All start at zero, which
  // means no key down.
  char keymap[32] = {};
  switch (step.kind) {
    case XStep::Keymap:
      // Keycode 38 lies in byte 38 / 8 = 4, at bit 38 % 8 = 6, so that byte becomes 64. A Keymap
      // step needs a keycode below 256 to stay inside the array; the 300 used below is given only
      // to a Press.
      if (step.keycode != 0) keymap[step.keycode / 8] = static_cast<char>(1 << (step.keycode % 8));
      TakeKeymap(keys, keymap);
      break;
    case XStep::Press: TakeXKey(keys, true, step.keycode); break;
    case XStep::Release: TakeXKey(keys, false, step.keycode); break;
    case XStep::Other: TakeOtherXEvent(keys); break;
  }
}

TEST(HeldKeysTest, AKeyHeldFromBeforeTheFocusCountsOnlyOnceLetGoAndPressedAgain) {
  constexpr unsigned kA = 38;
  constexpr unsigned kShift = 50;
  struct Case {
    const char* what;
    std::vector<XStep> steps;
  };
  // In the first case the keymap shows kA down, so its presses are repeats of an old key until a
  // Release clears it. The fourth is the reverse: kA was pressed in the window before the second
  // keymap lists it, so its repeats go on counting. In the fifth no Release is seen, but a later
  // keymap without kA clears it just as well.
  const Case cases[] = {
      {"a letter held as the window gets the focus repeats into it",
       {{XStep::Keymap, kA, false},
        {XStep::Press, kA, false},
        {XStep::Press, kA, false},
        {XStep::Release, kA},
        {XStep::Press, kA, true}}},
      {"SDL's made-up press of a modifier held at the focus",
       {{XStep::Keymap, kShift, false}, {XStep::Other, 0, true}, {XStep::Press, kA, true}}},
      {"other keys count while one is held",
       {{XStep::Keymap, kA, false}, {XStep::Press, 65, true}, {XStep::Press, kA, false}}},
      {"a key pressed in the window is no key from before when the pointer enters",
       {{XStep::Keymap, 0, false}, {XStep::Press, kA, true}, {XStep::Keymap, kA, false}, {XStep::Press, kA, true}}},
      {"a key let go while the window had no focus counts when pressed again",
       {{XStep::Keymap, kA, false}, {XStep::Keymap, 0, false}, {XStep::Press, kA, true}}},
      {"a keycode beyond X's range", {{XStep::Keymap, 0, false}, {XStep::Press, 300, true}}},
  };
  for (const Case& c : cases) {
    HeldKeys keys;
    // Before any X event has been taken there is nothing to judge by, and a press is let through.
    EXPECT_TRUE(KeyPressCounts(keys)) << c.what << ": without X's events every press counts";
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Take(keys, c.steps[i]);
      // Asked after every step, as the answer concerns the latest event and may change with the
      // next. Steps are numbered from 1 in the message, unlike in the TakeKey test, which counts
      // from 0.
      EXPECT_EQ(KeyPressCounts(keys), c.steps[i].counts) << c.what << ", step " << i + 1;
    }
  }
}

}  // namespace
}  // namespace console
