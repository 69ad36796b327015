#pragma once

// What the terminal input decoder promises for any bytes at all, whatever the
// terminal, the user or a broken link sends. The fuzzer checks these on the
// inputs it makes up, the unit tests on the starting corpus and on random bytes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/terminal/terminal_input.h"

namespace console::input_properties {

// A key the decoder may give: a character, or one of the named extended keys.
inline bool IsDecoderKey(PcKey key) {
  if (key.code != 0) return key.scan == 0;
  for (int named = 0; named <= static_cast<int>(NamedKey::F12); ++named) {
    if (PcKeyFor(static_cast<NamedKey>(named)) == key) return true;
  }
  return false;
}

// How the bytes arrive: all in one read, one read per millisecond (a slow
// link), with gaps around both quiet times, as a person types, or in pieces
// with long gaps between them, as a link across an ocean delivers replies.
enum class Arrival { AtOnce, SlowLink, Typed, Pieces };

inline double GapBefore(Arrival arrival, std::size_t index, std::uint8_t byte) {
  static constexpr double kTypedGaps[] = {0, 0.001, 0.03, kEscapeQuietSeconds, 0.07, 0.3, kSequenceQuietSeconds, 0.6};
  static constexpr double kPieceGaps[] = {0, 0, 0, 0.001, 0.2, 0.45, 0.9 * kReplyQuietSeconds};
  switch (arrival) {
    case Arrival::AtOnce: return 0;
    case Arrival::SlowLink: return 0.001;
    case Arrival::Typed: return kTypedGaps[(index * 7 + byte) % (sizeof kTypedGaps / sizeof kTypedGaps[0])];
    case Arrival::Pieces: return kPieceGaps[(index * 5 + byte) % (sizeof kPieceGaps / sizeof kPieceGaps[0])];
  }
  return 0;
}

struct Checker {
  std::string problem;  // the first property broken; empty while all hold
  void Expect(bool holds, const std::string& what) {
    if (!holds && problem.empty()) problem = what;
  }
};

// Feeds the bytes the way the terminal device does (Expire before every byte,
// as before every poll) and checks what holds at every step. Returns the time
// of the last byte.
inline double FeedChecked(InputDecoder& decoder, const std::uint8_t* data, std::size_t size, Arrival arrival,
                          double start, std::vector<InputEvent>& events, Checker& checker,
                          double longest_quiet = kSequenceQuietSeconds) {
  double now = start;
  for (std::size_t i = 0; i < size; ++i) {
    now += GapBefore(arrival, i, data[i]);
    decoder.Expire(now, events);
    decoder.Feed(data[i], now, events);
    checker.Expect(decoder.Pending() == (decoder.ExpiryTime() != std::numeric_limits<double>::infinity()),
                   "something is pending exactly when an expiry time is set");
    // A byte is never held longer than the sequence quiet time, so no key waits long.
    checker.Expect(!decoder.Pending() || decoder.ExpiryTime() <= now + longest_quiet,
                   "nothing is held past the quiet time");
  }
  return now;
}

// What the decoder may give: a key a PC has, or, from a kitty terminal, a
// modifier or other key without a PC code going down.
inline bool IsDecoderEvent(const InputEvent& event, bool kitty) {
  if (event.kind == InputEvent::Kind::KeyDownOnly) return kitty && event.key == PcKey{};
  return event.kind == InputEvent::Kind::Key && IsDecoderKey(event.key);
}

// Arbitrary bytes, from a terminal with or without the kitty keyboard
// protocol: no crash (the sanitizers watch), only keys a PC has, never more
// keys than bytes, everything settles at the announced time, and a 'q' typed
// after the quiet time comes through as the one key it is.
inline void CheckArbitraryBytes(const std::uint8_t* data, std::size_t size, Arrival arrival, bool kitty,
                                Checker& checker) {
  InputDecoder decoder;
  decoder.ReadKittyReports(kitty);
  std::vector<InputEvent> events;
  const double last = FeedChecked(decoder, data, size, arrival, 1.0, events, checker);
  if (decoder.Pending()) {
    const double expiry = decoder.ExpiryTime();
    decoder.Expire(expiry, events);
    // Were it still pending, the device would poll with no timeout for ever.
    checker.Expect(!decoder.Pending(), "what is pending settles at its expiry time");
  }
  checker.Expect(events.size() <= size, "never more keys than bytes");
  for (const InputEvent& event : events) {
    checker.Expect(IsDecoderEvent(event, kitty), "every key is a character or a named key");
  }

  const std::size_t before = events.size();
  decoder.Feed('q', last + kSequenceQuietSeconds + 0.01, events);
  checker.Expect(events.size() == before + 1 && events.back() == InputEvent::Pressed(CharacterKey('q')),
                 "a 'q' after the quiet time is the next key, and the only one");
}

// Builds replies of the terminal's own from the fuzzer's bytes: cursor
// position reports, device attributes, mode reports, status and window
// reports, OSC, DCS and APC strings, and old-style mouse reports, with the
// parameters taken from the data.
class ReplyWriter {
 public:
  ReplyWriter(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return next_ >= size_; }

  // primary_attributes: the device-attributes answer, which ends the start-up
  // answers, may be among them.
  std::string NextReply(bool primary_attributes = true) {
    static const char kEsc = '\x1b';
    const std::string csi = {kEsc, '['};
    const std::string st = {kEsc, '\\'};
    std::uint8_t kind = Take() % 18;
    if (kind == 2 && !primary_attributes) kind = 3;
    switch (kind) {
      case 0: return csi + Number() + ";" + Number() + "R";                         // cursor position
      case 1: return csi + "?" + Number() + ";" + Number() + ";" + Number() + "R";  // extended position
      case 2: return csi + "?" + NumberList() + "c";                                // primary attributes
      case 3: return csi + ">" + Number() + ";" + Number() + ";" + Number() + "c";  // secondary attributes
      case 4: return std::string{kEsc, 'P', '!', '|'} + Hex() + st;                 // tertiary attributes
      case 5: return csi + "?" + Number() + ";" + Number() + "$y";                  // private mode report
      case 6: return csi + Number() + ";" + Number() + "$y";                        // ANSI mode report
      case 7: return csi + ((Take() & 1) != 0 ? "0n" : "3n");                       // device status
      case 8: return csi + Number() + ";" + Number() + ";" + Number() + "t";        // window report
      case 9: return csi + "?" + Number() + "u";                                    // keyboard flags
      case 10: return std::string{kEsc, ']'} + Number() + ";" + Text() + ((Take() & 1) != 0 ? "\a" : st);  // OSC
      case 11: return std::string{kEsc, 'P'} + "1$r" + Text() + st;                           // setting report
      case 12: return std::string{kEsc, 'P'} + ">|" + Text() + st;                            // version
      case 13: return std::string{kEsc, '_'} + "G" + Text() + st;                             // graphics reply
      case 14: return std::string{kEsc, 'P'} + "1+r" + Hex() + "=" + Hex() + st;              // capability reply
      case 15: return csi + "M" + MouseField(false) + MouseField(false) + MouseField(false);  // X10 mouse
      case 16: return csi + "M" + MouseField(true) + MouseField(true) + MouseField(true);     // mouse, mode 1005
      default: return std::string{kEsc, ']'} + "4;" + Number() + ";rgb:" + Hex() + "/" + Hex() + "/" + Hex() + st;
    }
  }

 private:
  std::uint8_t Take() { return next_ < size_ ? data_[next_++] : 0; }

  std::string Number() {
    const std::uint8_t seed = Take();
    const unsigned value = (static_cast<unsigned>(seed) << 8 | Take()) % (seed < 128 ? 100 : 10000);
    return std::to_string(value);
  }

  std::string NumberList() {
    std::string list = Number();
    for (int more = Take() % 8; more > 0; --more) {
      list += ';';
      list += Number();
    }
    return list;
  }

  // A field of an old-style mouse report: a byte from 32 up (not one that
  // starts a UTF-8 character), or with mode 1005 a character up to 0x7FF.
  std::string MouseField(bool utf8) {
    if (!utf8) return std::string(1, static_cast<char>(0x20 + Take() % 0xA2));
    const unsigned value = 0x20 + ((static_cast<unsigned>(Take()) << 8 | Take()) % 0x7E0);
    if (value < 0x80) return std::string(1, static_cast<char>(value));
    return {static_cast<char>(0xC0 | value >> 6), static_cast<char>(0x80 | (value & 0x3F))};
  }

  std::string Hex() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int length = Take() % 12; length > 0; --length) hex += kDigits[Take() & 15];
    return hex;
  }

  // Printable ASCII and bytes of UTF-8 characters, as titles and colours hold.
  std::string Text() {
    std::string text;
    for (int length = Take() % 40; length > 0; --length) {
      const std::uint8_t byte = Take();
      text += static_cast<char>(byte >= 0x80 ? byte : 0x20 + byte % 0x5F);
    }
    return text;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// Replies between two typed keys give no key at all and leave the decoder
// ready for the next key at once, however fast or slow the link.
inline void CheckReplies(const std::uint8_t* data, std::size_t size, bool kitty, Checker& checker) {
  ReplyWriter writer(data, size);
  std::string replies;
  for (int count = 0; count < 8 && !writer.AtEnd(); ++count) replies += writer.NextReply();
  if (replies.empty()) replies = writer.NextReply();
  const std::string typed = "a" + replies + "b";
  for (const Arrival arrival : {Arrival::AtOnce, Arrival::SlowLink}) {
    InputDecoder decoder;
    decoder.ReadKittyReports(kitty);
    std::vector<InputEvent> events;
    FeedChecked(decoder, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), arrival, 1.0, events,
                checker);
    checker.Expect(!decoder.Pending(), "nothing is pending after whole replies and a key");
    checker.Expect(events == std::vector<InputEvent>{InputEvent::Pressed(CharacterKey('a')),
                                                     InputEvent::Pressed(CharacterKey('b'))},
                   "replies give no key, and the keys around them come through");
  }
}

// The answers to the start-up queries, the device attributes last, arriving
// in pieces with long gaps while the decoder awaits them: no key, and every
// answer kept.
inline void CheckAwaitedReplies(const std::uint8_t* data, std::size_t size, bool kitty, Checker& checker) {
  ReplyWriter writer(data, size);
  std::string replies;
  for (int count = 0; count < 6 && !writer.AtEnd(); ++count) replies += writer.NextReply(false);
  replies += "\x1b[?62;4c";
  const std::string typed = "a" + replies;
  InputDecoder decoder;
  decoder.ReadKittyReports(kitty);
  decoder.AwaitReplies(1e9);
  std::vector<InputEvent> events;
  const double last = FeedChecked(decoder, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(),
                                  Arrival::Pieces, 1.0, events, checker, kReplyQuietSeconds);
  decoder.Feed('b', last + 0.001, events);
  checker.Expect(!decoder.Pending(), "nothing is pending after the answers and a key");
  checker.Expect(
      events == std::vector<InputEvent>{InputEvent::Pressed(CharacterKey('a')), InputEvent::Pressed(CharacterKey('b'))},
      "awaited answers in pieces give no key");
  const auto replies_kept = decoder.replies();
  checker.Expect(!replies_kept.empty() && replies_kept.back().kind == TerminalReply::Kind::DeviceAttributes,
                 "the device attributes are kept, last");
}

// Builds key reports of the kitty keyboard protocol from the fuzzer's bytes:
// letters, control keys, the protocol's own key numbers (modifiers, lock keys,
// the keypad) and any code point, with modifiers, event types, alternate keys
// and text; or the cursor, editing and function keys' forms with an event
// type. Malformed() spoils one part of a report so that it must give nothing.
class KittyReportWriter {
 public:
  enum class Event { Press, Repeat, Release };
  struct Report {
    std::string bytes;
    Event event = Event::Press;
    bool modifier_key = false;  // a modifier or lock key: it only ever wakes a wait
  };

  KittyReportWriter(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return next_ >= size_; }

  Report Next() {
    Report report;
    const std::uint8_t form = Take();
    report.event = static_cast<Event>(Take() % 3);
    std::string modifiers = std::to_string(1 + Take());
    modifiers += ':';
    modifiers += std::to_string(1 + static_cast<int>(report.event));
    if (form % 4 == 0) {  // a cursor, editing or function key
      static constexpr const char* kForms[] = {"1;%A", "1;%B", "1;%C", "1;%D", "1;%H", "1;%F",  "1;%P",  "1;%Q",
                                               "1;%S", "2;%~", "3;%~", "5;%~", "6;%~", "13;%~", "15;%~", "24;%~"};
      std::string body = kForms[Take() % 16];
      body.replace(body.find('%'), 1, modifiers);
      report.bytes = "\x1b[";
      report.bytes += body;
      return report;
    }
    // Appended piece by piece: a chain of "+" here makes GCC warn falsely (-Wrestrict).
    report.bytes = "\x1b[";
    report.bytes += std::to_string(Key(form, report));
    if ((Take() & 1) != 0) {  // the shifted key
      report.bytes += ':';
      report.bytes += std::to_string(CodePoint());
    }
    report.bytes += ';';
    report.bytes += modifiers;
    if ((Take() & 1) != 0 && report.event != Event::Release) {  // text
      report.bytes += ';';
      report.bytes += std::to_string(CodePoint());
    }
    report.bytes += 'u';
    return report;
  }

  // The same kind of report with one part out of the protocol's range.
  std::string Malformed() {
    switch (Take() % 7) {
      case 0: return "\x1b[97;0u";                                          // modifiers 0
      case 1: return "\x1b[97;" + std::to_string(257 + Take()) + "u";       // past all modifier bits
      case 2: return "\x1b[97;1:" + std::to_string(4 + Take()) + "u";       // no such event type
      case 3: return "\x1b[97;1;" + std::to_string(Take() % 32) + "u";      // a control character as text
      case 4: return "\x1b[" + std::to_string(0x110000 + Take()) + "u";     // past Unicode
      case 5: return "\x1b[97;1;97;" + std::to_string(Take()) + "u";        // a field too many
      default: return "\x1b[" + std::to_string(5 + Take() % 90) + ";1:1A";  // a key number on an arrow
    }
  }

 private:
  std::uint8_t Take() { return next_ < size_ ? data_[next_++] : 0; }

  std::uint32_t CodePoint() {
    const std::uint32_t high = Take();
    const std::uint32_t value = (high << 16 | static_cast<std::uint32_t>(Take()) << 8 | Take()) % 0x110000;
    if (value < 0x20 || (value >= 0x7F && value < 0xA0) || (value >= 0xD800 && value <= 0xDFFF)) return 'x';
    return value;
  }

  std::uint32_t Key(std::uint8_t form, Report& report) {
    switch (form % 4) {
      case 1: {  // a modifier or lock key
        static constexpr std::uint32_t kModifiers[] = {57358, 57359, 57360, 57441, 57442, 57443, 57444,
                                                       57445, 57446, 57447, 57448, 57449, 57453, 57454};
        report.modifier_key = true;
        return kModifiers[Take() % 14];
      }
      case 2: {  // a letter, a control key, or one of the protocol's other numbers
        static constexpr std::uint32_t kKeys[] = {'a',   'z',   '1',   ' ',   13,    9,     27,    127,
                                                  57361, 57376, 57399, 57409, 57414, 57417, 57427, 57428};
        return kKeys[Take() % 16];
      }
      default: return CodePoint();
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

// Reports between two typed keys, in a terminal that speaks the protocol: the
// keys around them come through, a report gives at most a few events and only
// those a PC has, a release gives nothing, a modifier or lock key at most a
// wake-up on its press; a malformed report gives nothing at all.
inline void CheckKittyReports(const std::uint8_t* data, std::size_t size, Checker& checker) {
  KittyReportWriter writer(data, size);
  for (int count = 0; count < 8 && (count == 0 || !writer.AtEnd()); ++count) {
    const KittyReportWriter::Report report = writer.Next();
    for (const bool malformed : {false, true}) {
      const std::string typed = "a" + (malformed ? writer.Malformed() : report.bytes) + "b";
      InputDecoder decoder;
      decoder.ReadKittyReports(true);
      std::vector<InputEvent> events;
      FeedChecked(decoder, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), Arrival::AtOnce, 1.0,
                  events, checker);
      const bool framed = events.size() >= 2 && events.front() == InputEvent::Pressed(CharacterKey('a')) &&
                          events.back() == InputEvent::Pressed(CharacterKey('b'));
      checker.Expect(framed, "the keys around a report come through");
      if (!framed) return;
      const std::vector<InputEvent> middle(events.begin() + 1, events.end() - 1);
      checker.Expect(middle.size() <= 4, "a report gives at most a few events");
      for (const InputEvent& event : middle) checker.Expect(IsDecoderEvent(event, true), "a report gives PC keys");
      if (malformed) {
        checker.Expect(middle.empty(), "nothing of a malformed report leaks as a key");
      } else if (report.event == KittyReportWriter::Event::Release) {
        checker.Expect(middle.empty(), "a release gives nothing");
      } else if (report.modifier_key) {
        const bool wakes = report.event == KittyReportWriter::Event::Press;
        checker.Expect(
            middle == (wakes ? std::vector<InputEvent>{InputEvent::ModifierDown()} : std::vector<InputEvent>{}),
            "a modifier or lock key wakes on its press only, and queues nothing");
      }
    }
  }
}

// Every property, on one input. Empty when all hold.
inline std::string CheckAll(const std::uint8_t* data, std::size_t size) {
  Checker checker;
  for (const bool kitty : {false, true}) {
    for (const Arrival arrival : {Arrival::AtOnce, Arrival::SlowLink, Arrival::Typed}) {
      CheckArbitraryBytes(data, size, arrival, kitty, checker);
    }
    CheckReplies(data, size, kitty, checker);
    CheckAwaitedReplies(data, size, kitty, checker);
  }
  CheckKittyReports(data, size, checker);
  return checker.problem;
}

}  // namespace console::input_properties
