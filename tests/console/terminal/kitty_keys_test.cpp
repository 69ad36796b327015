/*
 * Feeds the decoder key reports as a kitty terminal sends them and compares the PC key events that
 * come out. The rows of both report tables are decoded twice, with all bytes at one moment and
 * with a millisecond between them, because the events must not depend on how reads split a report.
 * Each decoding uses a new decoder, told first whether to read the protocol, and ends with a late
 * Expire that settles what is still pending. The last test leaves the protocol off.
 */
#include "console/terminal/kitty_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal/terminal_input.h"

namespace console {
namespace {

// The code is the PC's byte, not Unicode: the row for character 233 expects Char(0x82).
InputEvent Char(int code) { return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(code))); }
InputEvent Named(NamedKey key) { return InputEvent::Pressed(PcKeyFor(key)); }
// Expected for a press that gives neither a character nor a named PC key, such as Shift alone, F13
// or Ctrl with a digit: it still counts as one event. In the tables, holding or releasing such a
// key gives none.
const InputEvent kWakes = InputEvent::ModifierDown();

// Feeds a kitty terminal's bytes that all arrived together, then lets enough
// quiet time pass that nothing can stay pending.
std::vector<InputEvent> DecodeAtOnce(const std::string& bytes, bool kitty = true) {
  InputDecoder decoder;
  decoder.ReadKittyReports(kitty);
  std::vector<InputEvent> events;
  for (const char byte : bytes) decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, events);
  decoder.Expire(10.0, events);
  return events;
}

// The same bytes one read each, a millisecond apart, as a slow link delivers them.
std::vector<InputEvent> DecodeByteByByte(const std::string& bytes, bool kitty = true) {
  InputDecoder decoder;
  decoder.ReadKittyReports(kitty);
  std::vector<InputEvent> events;
  double now = 1.0;
  for (const char byte : bytes) {
    // Expire runs before Feed, so a timeout that fell due in the gap takes effect before the new
    // byte is seen. A sequence begun by Esc has to outlast a gap of 0.001 s; given up sooner, it
    // would come out as an Esc and loose characters.
    decoder.Expire(now, events);
    decoder.Feed(static_cast<std::uint8_t>(byte), now, events);
    now += 0.001;
  }
  decoder.Expire(10.0, events);
  return events;
}

struct ReportCase {
  const char* what;
  std::string bytes;
  // An empty list means the report is swallowed, as when a key is let go.
  std::vector<InputEvent> events;
};

// A report reads key:shifted:base;modifiers:event;text, and fields may be left out. The modifier
// number is 1 plus the bits Shift 1, Alt 2, Ctrl 4, Caps Lock 64 and Num Lock 128, so 66 is 1 + 1
// + 64, Shift under Caps Lock, which makes a small letter. The event is 1 for a press, 2 for a
// repeat and 3 for a release. In 1089::99;5 the shifted key is empty and the base key 99 is c, so
// Ctrl gives Ctrl+C whatever letter the layout types.
const std::vector<ReportCase>& ReportCases() {
  // Num Lock decides what a keypad key is: 57400 with modifiers 129 is the digit 1, without them
  // End. A final R is F3 when it carries no numbers, or an event after a colon as in 1;1:3. The
  // list is built on the first call and lives to the end of the program, so the returned reference
  // stays valid.
  static const std::vector<ReportCase> cases = {
      {"a letter", "\x1b[97u", {Char('a')}},
      {"a letter with its text", "\x1b[97;;97u", {Char('a')}},
      {"Shift+letter: the text says the capital", "\x1b[97;2;65u", {Char('A')}},
      {"Shift+letter: the shifted key says it", "\x1b[97:65;2u", {Char('A')}},
      {"Shift+letter: shifted key and text", "\x1b[97:65;2;65u", {Char('A')}},
      {"a Cyrillic letter, which the code page lacks", "\x1b[1089::99;;1089u", {Char('?')}},
      {"Ctrl with the Cyrillic letter where C is", "\x1b[1089::99;5u", {Char(kCtrlC)}},
      {"Ctrl with a Cyrillic letter, its place not said", "\x1b[1089;5u", {kWakes}},
      {"Shift+letter, nothing said", "\x1b[97;2u", {Char('A')}},
      {"Caps Lock gives a capital", "\x1b[97;65u", {Char('A')}},
      {"Shift under Caps Lock gives small", "\x1b[97;66u", {Char('a')}},
      {"Shift+digit by its text", "\x1b[49;2;33u", {Char('!')}},
      {"a layout's own letter", "\x1b[233;;233u", {Char(0x82)}},
      {"text no key stands for", "\x1b[0;;8364u", {Char('?')}},
      {"two characters of text", "\x1b[0;;97:98u", {Char('a'), Char('b')}},
      {"Enter", "\x1b[13u", {Char(kEnter)}},
      {"Tab", "\x1b[9u", {Char(kTab)}},
      {"Shift+Tab", "\x1b[9;2u", {Char(kTab)}},
      {"Backspace", "\x1b[127u", {Char(kBackspace)}},
      {"Esc", "\x1b[27u", {Char(kEscape)}},
      {"Ctrl+C", "\x1b[99;5u", {Char(kCtrlC)}},
      {"Ctrl+Shift+C", "\x1b[99;6u", {Char(kCtrlC)}},
      {"Ctrl+A under Caps Lock", "\x1b[97;69u", {Char(1)}},
      {"Ctrl+[", "\x1b[91;5u", {Char(27)}},
      {"Ctrl+Enter", "\x1b[13;5u", {Char(10)}},
      {"Ctrl with a digit gives no character", "\x1b[49;5u", {kWakes}},
      {"Alt+letter gives the letter", "\x1b[120;3u", {Char('x')}},
      {"a held letter repeats", "\x1b[97;1:2;97u", {Char('a')}},
      {"a letter let go", "\x1b[97;1:3u", {}},

      {"Ctrl+Up pressed, in xterm's form", "\x1b[1;5A", {Named(NamedKey::Up)}},
      {"Up pressed, in the legacy form", "\x1b[A", {Named(NamedKey::Up)}},
      {"F5 pressed, in the legacy form", "\x1b[15~", {Named(NamedKey::F5)}},
      {"Up held", "\x1b[1;1:2A", {Named(NamedKey::Up)}},
      {"Up let go", "\x1b[1;1:3A", {}},
      {"Shift+Down pressed", "\x1b[1;2:1B", {Named(NamedKey::Down)}},
      {"Right held, no modifiers said", "\x1b[;:2C", {Named(NamedKey::Right)}},
      {"Left held", "\x1b[1;1:2D", {Named(NamedKey::Left)}},
      {"Home held", "\x1b[1;1:2H", {Named(NamedKey::Home)}},
      {"End held", "\x1b[1;1:2F", {Named(NamedKey::End)}},
      {"F1 held", "\x1b[1;1:2P", {Named(NamedKey::F1)}},
      {"F2 held", "\x1b[1;1:2Q", {Named(NamedKey::F2)}},
      {"F3 held", "\x1b[13;1:2~", {Named(NamedKey::F3)}},
      {"F3 as kitty sends it", "\x1b[R", {Named(NamedKey::F3)}},
      {"F3 let go", "\x1b[1;1:3R", {}},
      {"F4 held", "\x1b[1;1:2S", {Named(NamedKey::F4)}},
      {"F5 held", "\x1b[15;1:2~", {Named(NamedKey::F5)}},
      {"F10 held", "\x1b[21;1:2~", {Named(NamedKey::F10)}},
      {"F12 with Shift", "\x1b[24;2:1~", {Named(NamedKey::F12)}},
      {"Insert held", "\x1b[2;1:2~", {Named(NamedKey::Insert)}},
      {"Ctrl+Delete", "\x1b[3;5:1~", {Named(NamedKey::Delete)}},
      {"Page Up held", "\x1b[5;1:2~", {Named(NamedKey::PageUp)}},
      {"Page Down let go", "\x1b[6;1:3~", {}},

      {"left Shift alone", "\x1b[57441;2u", {kWakes}},
      {"left Shift held", "\x1b[57441;2:2u", {}},
      {"left Shift let go", "\x1b[57441;1:3u", {}},
      {"right Shift", "\x1b[57447;2u", {kWakes}},
      {"left Ctrl", "\x1b[57442;5u", {kWakes}},
      {"right Ctrl", "\x1b[57448;5u", {kWakes}},
      {"left Alt", "\x1b[57443;3u", {kWakes}},
      {"right Alt let go", "\x1b[57449;1:3u", {}},
      {"the logo key", "\x1b[57444;9u", {kWakes}},
      {"AltGr", "\x1b[57453u", {kWakes}},
      {"Caps Lock", "\x1b[57358;65u", {kWakes}},
      {"Scroll Lock", "\x1b[57359u", {kWakes}},
      {"Num Lock", "\x1b[57360;129u", {kWakes}},
      {"Num Lock held", "\x1b[57360;129:2u", {}},
      {"Print Screen", "\x1b[57361u", {kWakes}},
      {"F13", "\x1b[57376u", {kWakes}},
      {"a media key", "\x1b[57428u", {kWakes}},

      {"keypad digit with Num Lock", "\x1b[57400;129u", {Char('1')}},
      {"keypad digit without Num Lock", "\x1b[57400u", {Named(NamedKey::End)}},
      {"keypad 8 without Num Lock", "\x1b[57407u", {Named(NamedKey::Up)}},
      {"keypad 5 without Num Lock", "\x1b[57404u", {kWakes}},
      {"keypad point without Num Lock", "\x1b[57409u", {Named(NamedKey::Delete)}},
      {"keypad Enter", "\x1b[57414u", {Char(kEnter)}},
      {"keypad plus", "\x1b[57413;129u", {Char('+')}},
      {"keypad Left", "\x1b[57417u", {Named(NamedKey::Left)}},
      {"keypad Begin", "\x1b[57427u", {kWakes}},
      {"keypad 5 without Num Lock, in its legacy form", "\x1b[E", {kWakes}},
      {"keypad 5 with Shift, in its legacy form", "\x1b[1;2E", {kWakes}},
  };
  return cases;
}

TEST(KittyKeys, ReportsGiveThePcKeys) {
  for (const ReportCase& c : ReportCases()) {
    EXPECT_EQ(DecodeAtOnce(c.bytes), c.events) << c.what;
    EXPECT_EQ(DecodeByteByByte(c.bytes), c.events) << c.what << ", byte by byte";
  }
}

TEST(KittyKeys, ReportsInOneReadComeOutInOrder) {
  // Eight reports give four events: a pressed, a let go, Shift down, B, B let go, Shift let go,
  // Enter, Up let go. The releases vanish without taking a neighbour's bytes along.
  const std::string bytes = std::string("\x1b[97;;97u\x1b[97;1:3u") + "\x1b[57441;2u" + "\x1b[98;2;66u" +
                            "\x1b[98;2:3u" + "\x1b[57441;1:3u" + "\x1b[13u" + "\x1b[1;1:3A";
  const std::vector<InputEvent> expected = {Char('a'), kWakes, Char('B'), Char(kEnter)};
  EXPECT_EQ(DecodeAtOnce(bytes), expected);
  EXPECT_EQ(DecodeByteByByte(bytes), expected);
}

// Malformed reports and the terminal's own replies give nothing; the 'q'
// after each comes through alone, so no byte of it leaked.
TEST(KittyKeys, MalformedReportsGiveNothing) {
  // Several rows sit just past a limit: all eight modifier bits make 256, so 257 is one too many;
  // 55296 is the first surrogate; 1114112 is one more than the last Unicode code point. 1;5R could
  // be Ctrl+F3 or the cursor's position, and the reply wins, so no key is invented. The report of
  // 200 digits must be dropped through its final u, or its tail would come out as typed text.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"modifiers 0", "\x1b[97;0u"},
      {"modifiers past all bits", "\x1b[97;257u"},
      {"an unknown event type", "\x1b[97;1:4u"},
      {"an empty event type", "\x1b[97;1:u"},
      {"no key", "\x1b[;2u"},
      {"key 0 without text", "\x1b[0u"},
      {"a control character as text", "\x1b[97;1;7u"},
      {"a surrogate as text", "\x1b[97;1;55296u"},
      {"an empty text field", "\x1b[97;1;u"},
      {"a key past Unicode", "\x1b[1114112u"},
      {"a number without end", "\x1b[9999999999999999u"},
      {"too many alternate keys", "\x1b[97:65:97:1u"},
      {"too much text", "\x1b[0;;97:98:99:100:101u"},
      {"too many fields", "\x1b[97;1;97;1u"},
      {"a key number on an arrow", "\x1b[5;1:1A"},
      {"an alternate key on an arrow", "\x1b[1:2;1:1A"},
      {"text on a functional key", "\x1b[3;1:1;97~"},
      {"an unknown key number", "\x1b[99;1:1~"},
      {"a number the protocol does not use", "\x1b[57500u"},
      {"the keyboard flags reply", "\x1b[?27u"},
      {"a push echoed back", "\x1b[>27u"},
      {"a cursor position report", "\x1b[12;40R"},
      {"a cursor position report in row 1, which is also Ctrl+F3's form", "\x1b[1;5R"},
      {"a letter in another final byte", "\x1b[97;1:1x"},
      {"longer than any report", "\x1b[" + std::string(200, '1') + "u"},
  };
  for (const auto& [what, bytes] : cases) {
    EXPECT_EQ(DecodeAtOnce(bytes + "q"), std::vector<InputEvent>{Char('q')}) << what;
    EXPECT_EQ(DecodeByteByByte(bytes + "q"), std::vector<InputEvent>{Char('q')}) << what << ", byte by byte";
  }
}

// Until the terminal is asked for the protocol, its forms are unknown
// sequences, dropped whole as they always were.
TEST(KittyKeys, WithoutTheProtocolReportsAreDroppedAsBefore) {
  for (const std::string report : {"\x1b[57441;2u", "\x1b[97;;97u", "\x1b[99;5u", "\x1b[1;1:2A", "\x1b[R"}) {
    // The Esc is cut from the failure message, so that printing it does not send a live sequence
    // to the terminal.
    EXPECT_EQ(DecodeAtOnce(report + "q", false), std::vector<InputEvent>{Char('q')}) << report.substr(1);
  }
}

}  // namespace
}  // namespace console
