#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "console/keys.h"

namespace console {

// How long a lone Esc waits for the rest of a sequence before it counts as the
// Esc key, and how long a half-received sequence may stay quiet before it is
// dropped. Terminals send a whole sequence in one write, so only a person's
// typing leaves gaps this long.
inline constexpr double kEscapeQuietSeconds = 0.05;
inline constexpr double kSequenceQuietSeconds = 0.5;

// Turns the bytes a terminal sends into the input events of the device seam
// (keys.h), which the device hands on as they are: ASCII and UTF-8
// characters, control characters, and the escape sequences xterm, VT220, rxvt
// and the Linux console send for the cursor, editing and function keys.
// Replies of the terminal's own (reports, OSC/DCS/APC strings) and sequences
// it does not know are dropped whole. Where asked, the kitty keyboard
// protocol's reports too, modifier keys alone among them. A small state machine with bounded state, fed one byte at
// a time with the time it arrived; it does no I/O.
class InputDecoder {
 public:
  // Takes one byte that arrived at `now` (seconds) and appends an event for
  // every key it completes.
  void Feed(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  // Settles whatever has been quiet long enough at `now`: a lone Esc becomes a
  // key, a stalled sequence is dropped.
  void Expire(double now, std::vector<InputEvent>& events);
  // When Expire next has something to settle (infinity: nothing pending).
  double ExpiryTime() const;
  // For tests: whether a sequence or character is half received.
  bool Pending() const { return state_ != State::Ground; }
  // Reads the key reports of the kitty keyboard protocol too (kitty_keys.h),
  // once the terminal has been asked to send them; until then they are
  // dropped as unknown sequences.
  void ReadKittyReports(bool on) { kitty_reports_ = on; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,         // ESC seen
    Csi,            // ESC [ and its parameters
    LinuxFunction,  // ESC [ [, one letter follows
    Ss3,            // ESC O
    String,         // OSC, DCS, APC, PM or SOS: skipped up to ST or BEL
    StringEscape,   // ESC inside a string: '\' ends it
    Utf8,           // continuation bytes of a character
  };
  static constexpr std::size_t kMaxParameters = 48;  // a kitty report with text fits

  void Ground(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void AfterEscape(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void InCsi(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void FinishCsi(std::uint8_t final_byte, std::vector<InputEvent>& events);
  void InSs3(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void InUtf8(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void Start(State state, double now);
  void Reset() { state_ = State::Ground; }

  State state_ = State::Ground;
  double started_ = 0;           // when the pending sequence began (Esc quiet time)
  double last_byte_ = 0;         // when its latest byte arrived (stall time)
  std::uint8_t introducer_ = 0;  // the byte after ESC that opened the sequence
  std::uint8_t parameters_[kMaxParameters] = {};
  std::uint8_t parameter_count_ = 0;
  std::uint8_t collected_ = 0;  // bytes after the introducer (saturating)
  bool overlong_ = false;       // more parameter bytes than fit: the sequence is dropped
  bool has_intermediate_ = false;
  char32_t code_point_ = 0;
  std::uint8_t continuation_left_ = 0;
  char32_t minimum_code_point_ = 0;  // rejects overlong UTF-8 forms
  bool kitty_reports_ = false;
};

}  // namespace console
