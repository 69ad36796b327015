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
// link), or with gaps around both quiet times, as a person types.
enum class Arrival { AtOnce, SlowLink, Typed };

inline double GapBefore(Arrival arrival, std::size_t index, std::uint8_t byte) {
  static constexpr double kTypedGaps[] = {0, 0.001, 0.03, kEscapeQuietSeconds, 0.07, 0.3, kSequenceQuietSeconds, 0.6};
  switch (arrival) {
    case Arrival::AtOnce: return 0;
    case Arrival::SlowLink: return 0.001;
    case Arrival::Typed: return kTypedGaps[(index * 7 + byte) % (sizeof kTypedGaps / sizeof kTypedGaps[0])];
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
                          double start, std::vector<InputEvent>& events, Checker& checker) {
  double now = start;
  for (std::size_t i = 0; i < size; ++i) {
    now += GapBefore(arrival, i, data[i]);
    decoder.Expire(now, events);
    decoder.Feed(data[i], now, events);
    checker.Expect(decoder.Pending() == (decoder.ExpiryTime() != std::numeric_limits<double>::infinity()),
                   "something is pending exactly when an expiry time is set");
    // A byte is never held longer than the sequence quiet time, so no key waits long.
    checker.Expect(!decoder.Pending() || decoder.ExpiryTime() <= now + kSequenceQuietSeconds,
                   "nothing is held past the quiet time");
  }
  return now;
}

// Arbitrary bytes: no crash (the sanitizers watch), only keys a PC has, never
// more keys than bytes, everything settles at the announced time, and a 'q'
// typed after the quiet time comes through as the one key it is.
inline void CheckArbitraryBytes(const std::uint8_t* data, std::size_t size, Arrival arrival, Checker& checker) {
  InputDecoder decoder;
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
    checker.Expect(event.kind == InputEvent::Kind::Key && IsDecoderKey(event.key),
                   "every key is a character or a named key");
  }

  const std::size_t before = events.size();
  decoder.Feed('q', last + kSequenceQuietSeconds + 0.01, events);
  checker.Expect(events.size() == before + 1 && events.back() == InputEvent::Pressed(CharacterKey('q')),
                 "a 'q' after the quiet time is the next key, and the only one");
}

// Builds replies of the terminal's own from the fuzzer's bytes: cursor
// position reports, device attributes, mode reports, status and window
// reports, and OSC, DCS and APC strings, with the parameters taken from the data.
class ReplyWriter {
 public:
  ReplyWriter(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return next_ >= size_; }

  std::string NextReply() {
    static const char kEsc = '\x1b';
    const std::string csi = {kEsc, '['};
    const std::string st = {kEsc, '\\'};
    switch (Take() % 16) {
      case 0: return csi + Number() + ";" + Number() + "R";                         // cursor position
      case 1: return csi + "?" + Number() + ";" + Number() + ";" + Number() + "R";  // extended position
      case 2: return csi + "?" + NumberList() + "c";                                // primary attributes
      case 3: return csi + ">" + Number() + ";" + Number() + ";" + Number() + "c";  // secondary attributes
      case 4: return std::string{kEsc, 'P', '!', '|'} + Hex() + st;                  // tertiary attributes
      case 5: return csi + "?" + Number() + ";" + Number() + "$y";                  // private mode report
      case 6: return csi + Number() + ";" + Number() + "$y";                        // ANSI mode report
      case 7: return csi + ((Take() & 1) != 0 ? "0n" : "3n");                        // device status
      case 8: return csi + Number() + ";" + Number() + ";" + Number() + "t";        // window report
      case 9: return csi + "?" + Number() + "u";                                     // keyboard flags
      case 10: return std::string{kEsc, ']'} + Number() + ";" + Text() + ((Take() & 1) != 0 ? "\a" : st);  // OSC
      case 11: return std::string{kEsc, 'P'} + "1$r" + Text() + st;                  // setting report
      case 12: return std::string{kEsc, 'P'} + ">|" + Text() + st;                   // version
      case 13: return std::string{kEsc, '_'} + "G" + Text() + st;                    // graphics reply
      case 14: return std::string{kEsc, 'P'} + "1+r" + Hex() + "=" + Hex() + st;     // capability reply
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
inline void CheckReplies(const std::uint8_t* data, std::size_t size, Checker& checker) {
  ReplyWriter writer(data, size);
  std::string replies;
  for (int count = 0; count < 8 && !writer.AtEnd(); ++count) replies += writer.NextReply();
  if (replies.empty()) replies = writer.NextReply();
  const std::string typed = "a" + replies + "b";
  for (const Arrival arrival : {Arrival::AtOnce, Arrival::SlowLink}) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    FeedChecked(decoder, reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), arrival, 1.0, events,
                checker);
    checker.Expect(!decoder.Pending(), "nothing is pending after whole replies and a key");
    checker.Expect(events == std::vector<InputEvent>{InputEvent::Pressed(CharacterKey('a')),
                                                     InputEvent::Pressed(CharacterKey('b'))},
                   "replies give no key, and the keys around them come through");
  }
}

// Every property, on one input. Empty when all hold.
inline std::string CheckAll(const std::uint8_t* data, std::size_t size) {
  Checker checker;
  for (const Arrival arrival : {Arrival::AtOnce, Arrival::SlowLink, Arrival::Typed}) {
    CheckArbitraryBytes(data, size, arrival, checker);
  }
  CheckReplies(data, size, checker);
  return checker.problem;
}

}  // namespace console::input_properties
