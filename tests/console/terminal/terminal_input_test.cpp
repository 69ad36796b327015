/*
 * Feeds an InputDecoder raw terminal bytes with made-up times and compares the key events and
 * replies that come out. Tables of byte strings go through two helpers, one giving all bytes the
 * same time and one spacing them a millisecond apart; both finish with a late Expire that settles
 * what is still pending. The other tests drive a decoder by hand where they need to look at
 * ExpiryTime, Pending or replies between steps, or choose the times themselves. Times are plain
 * numbers of seconds, so nothing really waits, and a fresh decoder for each case keeps state from
 * passing between cases.
 */
#include "console/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// The cast to an unsigned byte comes first, so that codes from 0x80 up keep their value where char
// is signed: '\x82' stays 130 and does not turn into -126.
PcKey Char(char c) { return CharacterKey(static_cast<std::uint8_t>(c)); }
PcKey Named(NamedKey key) { return PcKeyFor(key); }

// The keys the decoder's events carry; it makes key events only.
std::vector<PcKey> KeysOf(const std::vector<InputEvent>& events) {
  std::vector<PcKey> keys;
  for (const InputEvent& event : events) {
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After
    // a wrong kind the key is still collected, so the caller's comparison shows the whole list.
    EXPECT_EQ(event.kind, InputEvent::Kind::Key);
    keys.push_back(event.key);
  }
  return keys;
}

// Feeds bytes that all arrived together, then lets enough quiet time pass
// that nothing can stay pending.
std::vector<PcKey> DecodeAtOnce(const std::string& bytes) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  // With the same time on every byte no quiet time can run out between them, so only the bytes
  // themselves can end a sequence. The Expire at 10.0 then releases what is held back, such as the
  // second Esc of "\x1b\x1b".
  for (const char byte : bytes) decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, events);
  decoder.Expire(10.0, events);
  return KeysOf(events);
}

// The same bytes one read each, a millisecond apart, as a slow link delivers them.
std::vector<PcKey> DecodeByteByByte(const std::string& bytes) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  double now = 1.0;
  for (const char byte : bytes) {
    // Expire runs before each Feed, as in a reader that looks at the clock before it takes new
    // bytes. The quiet time has to be counted from the latest byte, not from the start of the
    // sequence: a string of 100000 letters lasts about 100 s on this clock and must still be one
    // sequence.
    decoder.Expire(now, events);
    decoder.Feed(static_cast<std::uint8_t>(byte), now, events);
    now += 0.001;
  }
  decoder.Expire(10.0, events);
  return KeysOf(events);
}

// One row of the table: bytes as a terminal sends them, and the keys expected in that order. An
// empty key list means that the bytes must give no key at all.
struct KeyCase {
  const char* what;
  // A std::string and not a C string, because the bytes may hold a NUL. The NUL case is built with
  // an explicit length, as its literal would otherwise count as empty.
  std::string bytes;
  std::vector<PcKey> keys;
};

// Modifiers are expected to be lost: in "\x1b[15;3~" the 15 selects F5 and the 3 after the
// semicolon changes nothing, and Alt with a letter gives the letter alone. Characters beyond ASCII
// come out as one-byte codes, so é (C3 A9) gives 0x82, and a character without such a code, like
// the euro sign, gives '?'.
const std::vector<KeyCase>& KeyCases() {
  // Built once, on the first call, and shared by the tests that walk it. The literal with \xbc is
  // split before its "b" because a hex escape takes in every hex digit that follows, and b is one.
  static const std::vector<KeyCase> cases = {
      {"letters and digits", "aZ5~", {Char('a'), Char('Z'), Char('5'), Char('~')}},
      {"space", " ", {Char(' ')}},
      {"Enter (CR)", "\r", {Char(13)}},
      {"Enter (LF)", "\n", {Char(13)}},
      {"Backspace (DEL)", "\x7f", {Char(8)}},
      {"Backspace (BS)", "\b", {Char(8)}},
      {"Tab", "\t", {Char(9)}},
      {"Ctrl+C", "\x03", {Char(3)}},
      {"Ctrl+A and Ctrl+Z", "\x01\x1a", {Char(1), Char(26)}},
      {"Ctrl+backslash", "\x1c", {Char(28)}},
      {"NUL gives nothing", std::string("\0", 1), {}},

      {"xterm Up", "\x1b[A", {Named(NamedKey::Up)}},
      {"xterm Down", "\x1b[B", {Named(NamedKey::Down)}},
      {"xterm Right", "\x1b[C", {Named(NamedKey::Right)}},
      {"xterm Left", "\x1b[D", {Named(NamedKey::Left)}},
      {"xterm Home", "\x1b[H", {Named(NamedKey::Home)}},
      {"xterm End", "\x1b[F", {Named(NamedKey::End)}},
      {"application Up", "\x1bOA", {Named(NamedKey::Up)}},
      {"application Down", "\x1bOB", {Named(NamedKey::Down)}},
      {"application Right", "\x1bOC", {Named(NamedKey::Right)}},
      {"application Left", "\x1bOD", {Named(NamedKey::Left)}},
      {"application Home", "\x1bOH", {Named(NamedKey::Home)}},
      {"application End", "\x1bOF", {Named(NamedKey::End)}},
      {"SS3 F1", "\x1bOP", {Named(NamedKey::F1)}},
      {"SS3 F2", "\x1bOQ", {Named(NamedKey::F2)}},
      {"SS3 F3", "\x1bOR", {Named(NamedKey::F3)}},
      {"SS3 F4", "\x1bOS", {Named(NamedKey::F4)}},
      {"older xterm Shift+F1", "\x1bO2P", {Named(NamedKey::F1)}},
      {"keypad Enter", "\x1bOM", {Char(13)}},
      {"keypad digit", "\x1bOq", {Char('1')}},

      {"VT220 Home", "\x1b[1~", {Named(NamedKey::Home)}},
      {"VT220 Insert", "\x1b[2~", {Named(NamedKey::Insert)}},
      {"VT220 Delete", "\x1b[3~", {Named(NamedKey::Delete)}},
      {"VT220 End", "\x1b[4~", {Named(NamedKey::End)}},
      {"VT220 Page Up", "\x1b[5~", {Named(NamedKey::PageUp)}},
      {"VT220 Page Down", "\x1b[6~", {Named(NamedKey::PageDown)}},
      {"rxvt Home", "\x1b[7~", {Named(NamedKey::Home)}},
      {"rxvt End", "\x1b[8~", {Named(NamedKey::End)}},
      {"F1", "\x1b[11~", {Named(NamedKey::F1)}},
      {"F2", "\x1b[12~", {Named(NamedKey::F2)}},
      {"F3", "\x1b[13~", {Named(NamedKey::F3)}},
      {"F4", "\x1b[14~", {Named(NamedKey::F4)}},
      {"F5", "\x1b[15~", {Named(NamedKey::F5)}},
      {"F6", "\x1b[17~", {Named(NamedKey::F6)}},
      {"F7", "\x1b[18~", {Named(NamedKey::F7)}},
      {"F8", "\x1b[19~", {Named(NamedKey::F8)}},
      {"F9", "\x1b[20~", {Named(NamedKey::F9)}},
      {"F10", "\x1b[21~", {Named(NamedKey::F10)}},
      {"F11", "\x1b[23~", {Named(NamedKey::F11)}},
      {"F12", "\x1b[24~", {Named(NamedKey::F12)}},
      {"Linux console F1", "\x1b[[A", {Named(NamedKey::F1)}},
      {"Linux console F2", "\x1b[[B", {Named(NamedKey::F2)}},
      {"Linux console F3", "\x1b[[C", {Named(NamedKey::F3)}},
      {"Linux console F4", "\x1b[[D", {Named(NamedKey::F4)}},
      {"Linux console F5", "\x1b[[E", {Named(NamedKey::F5)}},

      {"Shift+Up", "\x1b[1;2A", {Named(NamedKey::Up)}},
      {"Ctrl+Alt+Shift+Meta Left", "\x1b[1;8D", {Named(NamedKey::Left)}},
      {"Ctrl+Home", "\x1b[1;5H", {Named(NamedKey::Home)}},
      {"Shift+F1 (xterm)", "\x1b[1;2P", {Named(NamedKey::F1)}},
      {"Ctrl+F4 (xterm)", "\x1b[1;5S", {Named(NamedKey::F4)}},
      {"Ctrl+Delete", "\x1b[3;5~", {Named(NamedKey::Delete)}},
      {"Alt+F5", "\x1b[15;3~", {Named(NamedKey::F5)}},
      {"Shift+F12", "\x1b[24;2~", {Named(NamedKey::F12)}},
      {"rxvt Shift+Delete", "\x1b[3$", {Named(NamedKey::Delete)}},
      {"rxvt Ctrl+Insert", "\x1b[2^", {Named(NamedKey::Insert)}},
      {"rxvt Ctrl+Shift+Page Up", "\x1b[5@", {Named(NamedKey::PageUp)}},
      {"rxvt Shift+Up", "\x1b[a", {Named(NamedKey::Up)}},
      {"rxvt Ctrl+Left", "\x1bOd", {Named(NamedKey::Left)}},

      {"UTF-8 two bytes", "\xc3\xa9", {Char('\x82')}},        // é
      {"UTF-8 three bytes", "\xe2\x96\x91", {Char('\xb0')}},  // light shade
      {"UTF-8 Greek", "\xc3\x9f", {Char('\xe1')}},            // sharp s
      {"UTF-8 without a code", "\xe2\x82\xac", {Char('?')}},  // euro sign
      {"UTF-8 four bytes", "\xf0\x9f\x98\x80", {Char('?')}},  // emoji
      {"UTF-8 among ASCII",
       "a\xc3\xbc"
       "b",
       {Char('a'), Char('\x81'), Char('b')}},

      {"Alt+letter", "\x1bx", {Char('x')}},
      {"Alt+Ctrl+C", "\x1b\x03", {Char(3)}},
      {"Alt+Backspace", "\x1b\x7f", {Char(8)}},
      {"Alt+UTF-8", "\x1b\xc3\xa9", {Char('\x82')}},
      {"Esc twice", "\x1b\x1b", {Char(27), Char(27)}},
      {"Esc and a sequence", "\x1b\x1b[A", {Char(27), Named(NamedKey::Up)}},
      {"keys around a sequence", "a\x1b[Bb", {Char('a'), Named(NamedKey::Down), Char('b')}},
      {"two sequences", "\x1b[A\x1bOB", {Named(NamedKey::Up), Named(NamedKey::Down)}},
  };
  return cases;
}

TEST(InputDecoder, TurnsTerminalKeysIntoPcKeys) {
  for (const KeyCase& c : KeyCases()) {
    // EXPECT lets the other cases run on after a failure, and the name in what tells which case it
    // was, as escape bytes read badly in a log.
    EXPECT_EQ(DecodeAtOnce(c.bytes), c.keys) << c.what;
  }
}

// Feed takes one byte at a time in both helpers, so the difference here is the clock and the
// Expire before each byte. A decoder that gave up a waiting Esc or half a UTF-8 character too
// early would pass the test above and fail this one.
TEST(InputDecoder, DecodesTheSameWhenEveryByteArrivesInItsOwnRead) {
  for (const KeyCase& c : KeyCases()) {
    EXPECT_EQ(DecodeByteByByte(c.bytes), c.keys) << c.what;
  }
}

// Each of these is dropped whole; the 'q' after it must come through alone,
// which shows that no byte leaked and the decoder is back to reading keys.
struct DroppedCase {
  const char* what;
  std::string bytes;
};

// Several cases differ from a real key by little. "\x1b[1;5R" follows the pattern of "\x1b[1;5S"
// for Ctrl+F4, yet it has the form of a cursor position report and must give no key. "\x1b[5A" has
// an arrow's final letter but a key number in front. The strings of 1000 to 100000 repeated
// characters check that dropping goes on to the real end, however long the sequence is.
const std::vector<DroppedCase>& DroppedCases() {
  // A mouse report after ESC [ M is three characters long, not always three bytes: in the mode
  // 1005 case a space, C4 80 and C3 BF make five bytes. The UTF-8 case that is cut short has no
  // end of its own, so the 'q' added by the test is what breaks it off.
  static const std::vector<DroppedCase> cases = {
      {"unknown key number", "\x1b[99~"},
      {"bracketed paste marker", "\x1b[200~"},
      {"too many parameters", "\x1b[1;2;3A"},
      {"modifier out of range", "\x1b[2;99~"},
      {"key number on an arrow", "\x1b[5A"},
      {"sub-parameters", "\x1b[1:2A"},
      {"back-tab", "\x1b[Z"},
      {"kitty key report", "\x1b[97;1u"},
      {"unknown final", "\x1b[1;2x"},
      {"Linux console unknown letter", "\x1b[[Z"},
      {"unknown SS3", "\x1bO~"},
      {"overlong parameters", "\x1b[" + std::string(10000, '1') + "A"},
      {"overlong SS3", "\x1bO" + std::string(1000, '5') + "P"},
      {"intermediate byte", "\x1b[1 q"},
      {"cursor position report", "\x1b[12;40R"},
      {"cursor position report at row 1", "\x1b[1;5R"},
      {"primary device attributes", "\x1b[?64;1;2;6;9;15;18;21;22c"},
      {"secondary device attributes", "\x1b[>41;354;0c"},
      {"private mode report (DECRQM)", "\x1b[?2026;2$y"},
      {"ANSI mode report (DECRQM)", "\x1b[4;1$y"},
      {"window size report", "\x1b[8;25;80t"},
      {"focus in", "\x1b[I"},
      {"focus out", "\x1b[O"},
      {"SGR mouse report", "\x1b[<0;10;5M"},
      {"old-style mouse report", "\x1b[M !!"},
      {"old-style mouse report far right", "\x1b[M#\xff\xfe"},
      {"old-style mouse report in UTF-8 (mode 1005)", "\x1b[M \xc4\x80\xc3\xbf"},
      {"urxvt mouse report (mode 1015)", "\x1b[32;10;5M"},
      {"OSC colour reply ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"OSC colour reply ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
      {"DCS version reply", "\x1bP>|xterm(370)\x1b\\"},
      {"DCS with keys inside", "\x1bP1$r0;1m\x1b\\"},
      {"APC graphics reply", "\x1b_Gi=1;OK\x1b\\"},
      {"long OSC", "\x1b]52;c;" + std::string(100000, 'A') + "\x07"},
      {"stray continuation byte", "\x80"},
      {"invalid lead byte", "\xff"},
      {"overlong UTF-8 form", "\xc0\xaf"},
      {"UTF-8 surrogate", "\xed\xa0\x80"},
      {"UTF-8 cut short", "\xe2\x96"},
  };
  return cases;
}

TEST(InputDecoder, DropsUnknownSequencesAndTerminalRepliesWhole) {
  for (const DroppedCase& c : DroppedCases()) {
    // All bytes carry one time here, so the decoder has to find the end of the sequence from the
    // bytes alone and cannot lean on a quiet time to get free of it.
    EXPECT_EQ(DecodeAtOnce(c.bytes + "q"), std::vector<PcKey>{Char('q')}) << c.what;
    EXPECT_EQ(DecodeByteByByte(c.bytes + "q"), std::vector<PcKey>{Char('q')}) << c.what << ", byte by byte";
  }
}

// A program before left mouse reporting on: every move and click comes as
// ESC [ M and three bytes, whose bytes are often letters, digits or spaces.
TEST(InputDecoder, OldStyleMouseReportsBetweenKeysGiveOnlyTheKeys) {
  // A miscount shows at once with these: "#ab" holds the same letters that are typed around the
  // report, and "\xc4\x80!" after the space makes four bytes but three characters. In the last one
  // 0xFF cannot begin a UTF-8 character and has to count as one by itself, or the 'b' after it
  // would be swallowed.
  const std::string reports[] = {"\x1b[M !!", "\x1b[M#ab", "\x1b[M`5q", "\x1b[M \xc4\x80!", "\x1b[M\x20\x7e\xff"};
  for (const std::string& report : reports) {
    const std::vector<PcKey> keys = {Char('a'), Char('b')};
    EXPECT_EQ(DecodeAtOnce("a" + report + "b"), keys) << testing::PrintToString(report);
    EXPECT_EQ(DecodeByteByByte("a" + report + "b"), keys) << testing::PrintToString(report);
    // Two reports back to back: the count of three has to start afresh for the second, and the
    // arrow after it must still be read as a sequence.
    EXPECT_EQ(DecodeAtOnce(report + report + "\x1b[A"), std::vector<PcKey>{Named(NamedKey::Up)});
  }
  // Cut short by a new sequence: the report goes, the sequence counts.
  EXPECT_EQ(DecodeAtOnce("\x1b[M \x1b[B"), std::vector<PcKey>{Named(NamedKey::Down)});
}

struct ReplyCase {
  const char* what;
  std::string bytes;
  TerminalReply reply;
};

// Builds an expected reply. Cell and text area sizes are kept width first although the terminal
// sends the height first, so "\x1b[6;20;10t" is expected as 10, 20.
TerminalReply Reply(TerminalReply::Kind kind, int first, int second = 0) {
  TerminalReply reply;
  reply.kind = kind;
  reply.value[0] = first;
  reply.value[1] = second;
  return reply;
}

// The answers to the start-up queries are kept for the probe, and are no keys.
TEST(InputDecoder, KeepsTheRepliesToTheStartUpQueriesAndMakesNoKeyOfThem) {
  using Kind = TerminalReply::Kind;
  // For device attributes the value is 1 when a 4 stands among the parameters after the class, as
  // in "?62;4;22", and 0 otherwise. The 200 empty parameters check that a 4 read early survives a
  // list too long to keep. Sixel geometry arrives width first and is not swapped. Sizes stop at a
  // million, so 99999999 becomes 1000000. A kitty graphics answer other than OK is still kept,
  // with the value 0.
  const ReplyCase cases[] = {
      {"device attributes with sixel", "\x1b[?62;4;22c", Reply(Kind::DeviceAttributes, 1)},
      {"device attributes without", "\x1b[?64;1;2;6;9;15;18;21;22c", Reply(Kind::DeviceAttributes, 0)},
      {"device attributes, the class alone", "\x1b[?62;c", Reply(Kind::DeviceAttributes, 0)},
      {"device attributes, too many to keep", "\x1b[?65;4" + std::string(200, ';') + "1c",
       Reply(Kind::DeviceAttributes, 1)},
      {"synchronized output reset", "\x1b[?2026;2$y", Reply(Kind::ModeReport, 2026, 2)},
      {"sixel geometry", "\x1b[?2;0;1000;800S", Reply(Kind::SixelGeometry, 1000, 800)},
      {"keyboard flags", "\x1b[?0u", Reply(Kind::KeyboardFlags, 0)},
      {"keyboard flags set", "\x1b[?31u", Reply(Kind::KeyboardFlags, 31)},
      {"cell size", "\x1b[6;20;10t", Reply(Kind::CellSize, 10, 20)},
      {"text area size", "\x1b[4;500;800t", Reply(Kind::TextAreaSize, 800, 500)},
      {"a million pixels", "\x1b[6;99999999;1000000t", Reply(Kind::CellSize, 1000000, 1000000)},
      {"kitty graphics OK", "\x1b_Gi=31;OK\x1b\\", Reply(Kind::KittyGraphics, 1)},
      {"kitty graphics OK ended by BEL", "\x1b_Gi=31;OK\x07", Reply(Kind::KittyGraphics, 1)},
      {"kitty graphics error", "\x1b_Gi=31;ENOENT:no such\x1b\\", Reply(Kind::KittyGraphics, 0)},
  };
  for (const ReplyCase& c : cases) {
    // The replies must be the same whether or not kitty key reports are being read, although the
    // keyboard flags "\x1b[?31u" end in the same letter as such a key report.
    for (const bool kitty : {false, true}) {
      InputDecoder decoder;
      decoder.ReadKittyReports(kitty);
      std::vector<InputEvent> events;
      for (const char byte : c.bytes + "q") decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, events);
      EXPECT_EQ(KeysOf(events), std::vector<PcKey>{Char('q')}) << c.what;
      // ASSERT, because the next check reads the first element, which does not exist if the reply
      // was missed.
      ASSERT_EQ(decoder.replies().size(), 1U) << c.what;
      EXPECT_EQ(decoder.replies()[0], c.reply) << c.what;
      decoder.ClearReplies();
      EXPECT_TRUE(decoder.replies().empty());
    }
  }
}

TEST(InputDecoder, KeepsNoReplyFromWhatOnlyLooksLikeOne) {
  // Each string misses a kept reply by a detail: '>' where device attributes have '?', an 8 where
  // the kept sizes have 4 or 6, a 1 in place of the 0 in the sixel geometry, a graphics answer
  // cancelled by CAN (0x18) instead of ended, and device attributes without their final letter.
  for (const std::string bytes :
       {"\x1b[>41;354;0c", "\x1b[8;25;80t", "\x1b[12;40R", "\x1b[?2;1;1000;800S", "\x1bP>|xterm(370)\x1b\\",
        "\x1b_Gi=31;OK\x18", "\x1b]11;rgb:0/0/0\x07", "\x1b[?62", "\x1b[97;1u"}) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    for (const char byte : bytes) decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, events);
    // Settles the unfinished "\x1b[?62" before the replies are looked at, so that half a reply is
    // shown to be dropped and not kept late.
    decoder.Expire(10.0, events);
    EXPECT_TRUE(decoder.replies().empty()) << testing::PrintToString(bytes);
  }
}

TEST(InputDecoder, WhileRepliesAreAwaitedASequenceMayPauseLonger) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  // The argument is a point on the clock that Feed uses, not a length of time: the second decoder
  // below is also given 3.0 and is back to the short quiet time for a byte at 3.5.
  decoder.AwaitReplies(3.0);
  decoder.Feed(27, 1.0, events);
  EXPECT_DOUBLE_EQ(decoder.ExpiryTime(), 1.0 + kReplyQuietSeconds);
  // These bytes come 0.9 s after the Esc. Under the short quiet time the Esc would have become a
  // key by then and the rest would be typed characters; no events and one reply show that they
  // were joined.
  for (const char byte : std::string("[?62c")) decoder.Feed(static_cast<std::uint8_t>(byte), 1.9, events);
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(decoder.replies().size(), 1U);
  // The device attributes come last: after them a lone Esc is quick again.
  decoder.Feed(27, 2.0, events);
  EXPECT_DOUBLE_EQ(decoder.ExpiryTime(), 2.0 + kEscapeQuietSeconds);
  // And after the awaited time, too.
  InputDecoder late;
  late.AwaitReplies(3.0);
  late.Feed(27, 3.5, events);
  EXPECT_DOUBLE_EQ(late.ExpiryTime(), 3.5 + kEscapeQuietSeconds);
}

TEST(InputDecoder, BytesThatWaitedUnreadContinueWhatIsPending) {
  // The program was busy for a second: the rest of the sequence was there all along.
  InputDecoder decoder;
  std::vector<InputEvent> events;
  // The Esc and the rest are a second apart, which for Feed would be past the quiet time.
  // FeedWaited joins them all the same, so "[?1u" completes a reply. The "[A" after it has no Esc
  // of its own and gives two plain keys.
  decoder.FeedWaited(27, 1.0, events);
  for (const char byte : std::string("[?1u[A")) decoder.FeedWaited(static_cast<std::uint8_t>(byte), 2.0, events);
  EXPECT_EQ(KeysOf(events), (std::vector<PcKey>{Char('['), Char('A')}));
  EXPECT_EQ(decoder.replies().size(), 1U);
}

TEST(InputDecoder, AControlByteBreaksOffASequenceAndCountsAsAKey) {
  // Three ways to break off: a control byte among the parameters, a new Esc, and an ASCII letter
  // inside a three-byte character. What was begun gives nothing, and what broke it off is read as
  // if it stood alone.
  EXPECT_EQ(DecodeAtOnce("\x1b[1;\x03"), std::vector<PcKey>{Char(3)});
  EXPECT_EQ(DecodeAtOnce("\x1b[1;\x1b[B"), std::vector<PcKey>{Named(NamedKey::Down)});
  EXPECT_EQ(DecodeAtOnce("\xe2\x96q"), std::vector<PcKey>{Char('q')});
}

TEST(InputDecoder, ALoneEscBecomesAKeyAfterTheQuietTime) {
  InputDecoder decoder;
  std::vector<InputEvent> keys;
  EXPECT_EQ(decoder.ExpiryTime(), std::numeric_limits<double>::infinity());
  decoder.Feed(27, 2.0, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_DOUBLE_EQ(decoder.ExpiryTime(), 2.0 + kEscapeQuietSeconds);
  decoder.Expire(2.0 + kEscapeQuietSeconds / 2, keys);
  EXPECT_TRUE(keys.empty());
  // The limit itself counts as expired. A reader that sleeps until exactly ExpiryTime and then
  // calls Expire therefore gets its key and does not wake again for nothing.
  decoder.Expire(2.0 + kEscapeQuietSeconds, keys);
  EXPECT_EQ(KeysOf(keys), std::vector<PcKey>{Char(27)});
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.ExpiryTime(), std::numeric_limits<double>::infinity());
}

TEST(InputDecoder, EscFollowedQuicklyStartsASequence) {
  InputDecoder decoder;
  std::vector<InputEvent> keys;
  decoder.Feed(27, 2.0, keys);
  decoder.Feed('[', 2.01, keys);
  // No Expire follows: a complete sequence has to give its key on the final byte, without waiting
  // for quiet.
  decoder.Feed('A', 2.02, keys);
  EXPECT_EQ(KeysOf(keys), std::vector<PcKey>{Named(NamedKey::Up)});
}

TEST(InputDecoder, AKeyAfterTheQuietTimeDoesNotJoinTheEsc) {
  InputDecoder decoder;
  std::vector<InputEvent> keys;
  // Nobody calls Expire between the Esc and the '[' here. Feed has to compare the times itself and
  // release the Esc first, or the three bytes would be read as the Up key.
  decoder.Feed(27, 2.0, keys);
  decoder.Feed('[', 2.2, keys);  // Esc, then '[' typed a moment later
  decoder.Feed('A', 2.2, keys);
  decoder.Expire(5.0, keys);
  EXPECT_EQ(KeysOf(keys), (std::vector<PcKey>{Char(27), Char('['), Char('A')}));
}

TEST(InputDecoder, AltWithASequenceIntroducerIsThatCharacter) {
  // After an Esc each of these opens a longer form, so the decoder has to hold it back. If nothing
  // follows, it must come out as a key once the short quiet time is over, and must not be dropped
  // like a sequence that has got further.
  for (const char introducer : std::string("[O]P_")) {
    InputDecoder decoder;
    std::vector<InputEvent> keys;
    decoder.Feed(27, 1.0, keys);
    decoder.Feed(static_cast<std::uint8_t>(introducer), 1.0, keys);
    decoder.Expire(1.0 + kEscapeQuietSeconds, keys);
    EXPECT_EQ(KeysOf(keys), std::vector<PcKey>{Char(introducer)}) << introducer;
  }
}

TEST(InputDecoder, AStalledSequenceIsDroppedAfterTheQuietTime) {
  // One stall in each kind of state: among parameters, inside a string, after the second '[' of a
  // Linux console key, and within a UTF-8 character. Each has got past a bare introducer, which is
  // why the short quiet time must not end it.
  for (const std::string stalled : {"\x1b[1;5", "\x1b]11;rgb:00", "\x1b[[", "\xe2\x96"}) {
    InputDecoder decoder;
    std::vector<InputEvent> keys;
    for (const char byte : stalled) decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, keys);
    EXPECT_TRUE(decoder.Pending());
    decoder.Expire(1.0 + kEscapeQuietSeconds, keys);
    EXPECT_TRUE(decoder.Pending()) << "a sequence that has begun gets the longer quiet time";
    decoder.Expire(1.0 + kSequenceQuietSeconds, keys);
    EXPECT_FALSE(decoder.Pending());
    decoder.Feed('A', 2.0, keys);  // typed later: a key of its own, not the end of the sequence
    EXPECT_EQ(KeysOf(keys), std::vector<PcKey>{Char('A')});
  }
}

TEST(InputDecoder, ALongPasteGivesOneKeyPerCharacter) {
  InputDecoder decoder;
  std::vector<InputEvent> keys;
  // 1 << 20 is 1048576 characters, all at one time and with no Expire, so each key has to be given
  // by the Feed of its own byte.
  const std::string text(1 << 20, 'x');
  for (const char byte : text) decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, keys);
  EXPECT_EQ(keys.size(), text.size());
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
}  // namespace console
