#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "console/keys.h"
#include "console/terminal/terminal_replies.h"

namespace console {

// How long a lone Esc waits for the rest of a sequence before it counts as the
// Esc key, and how long a half-received sequence may stay quiet before it is
// dropped. Terminals send a whole sequence in one write, so only a person's
// typing leaves gaps this long.
inline constexpr double kEscapeQuietSeconds = 0.05;
inline constexpr double kSequenceQuietSeconds = 0.5;
// While the terminal's answers to the start-up queries are awaited, a
// sequence, a lone Esc too, may pause this long: a slow link can deliver a
// reply in pieces, and the Esc key then comes this much later.
inline constexpr double kReplyQuietSeconds = 1.0;

// Turns the bytes a terminal sends into the input events of the device seam
// (keys.h), which the device hands on as they are: ASCII and UTF-8
// characters, control characters, and the escape sequences xterm, VT220, rxvt
// and the Linux console send for the cursor, editing and function keys.
// Where asked, the kitty keyboard protocol's reports too, modifier keys alone
// among them. Replies of the terminal's own (reports, OSC/DCS/APC strings),
// mouse reports and sequences it does not know are never keys: they are
// dropped whole, and the replies to the start-up queries are kept for the
// probe (replies()). The one reader of the terminal's input: a small state
// machine with bounded state, fed one byte at a time with the time it
// arrived; it does no I/O.
class InputDecoder {
 public:
  // Takes one byte that arrived at `now` (seconds) and appends an event for
  // every key it completes.
  void Feed(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  // Takes one byte read at `now` that may have waited unread (the program was
  // busy): it continues whatever is pending, however long ago that began. The
  // caller settles what is pending with Expire once it has seen the input quiet.
  void FeedWaited(std::uint8_t byte, double now, std::vector<InputEvent>& events);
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
  // The terminal has been asked: until its device-attributes answer comes,
  // or until `until`, sequences may pause kReplyQuietSeconds.
  void AwaitReplies(double until) { replies_awaited_until_ = until; }

  // The replies recognised since they were last cleared, in order (at most
  // kMostKeptReplies; more are dropped like any other reply).
  std::span<const TerminalReply> replies() const { return replies_; }
  void ClearReplies() { replies_.clear(); }
  static constexpr std::size_t kMostKeptReplies = 32;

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
    Mouse,          // ESC [ M: the three bytes of an old-style mouse report
  };
  static constexpr std::size_t kMaxParameters = 64;    // a kitty report with text fits, and most attribute lists
  static constexpr std::size_t kKeptStringBytes = 32;  // the start of a string: enough to tell a reply

  void Ground(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void AfterEscape(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void InCsi(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void FinishCsi(std::uint8_t final_byte, std::vector<InputEvent>& events);
  void InSs3(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void InUtf8(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void InString(std::uint8_t byte, double now);
  void InMouse(std::uint8_t byte, double now, std::vector<InputEvent>& events);
  void EndString();
  void Keep(const TerminalReply& reply);
  // The quiet time a sequence pending since its last byte gets.
  double Quiet(double quiet) const;
  void Start(State state, double now);
  void Reset() { state_ = State::Ground; }

  State state_ = State::Ground;
  double started_ = 0;           // when the pending sequence began (Esc quiet time)
  double last_byte_ = 0;         // when its latest byte arrived (stall time)
  std::uint8_t introducer_ = 0;  // the byte after ESC that opened the sequence
  std::uint8_t parameters_[kMaxParameters] = {};
  std::uint8_t parameter_count_ = 0;
  std::uint8_t collected_ = 0;     // bytes after the introducer (saturating)
  bool overlong_ = false;          // more parameter bytes than fit: the sequence is dropped
  std::uint8_t intermediate_ = 0;  // the first intermediate byte (0: none yet)
  std::uint8_t string_bytes_[kKeptStringBytes] = {};
  std::uint8_t string_length_ = 0;
  std::uint8_t mouse_left_ = 0;  // fields of a mouse report still to come
  bool mouse_lead_ = false;      // a field began with a UTF-8 lead byte (mode 1005)
  char32_t code_point_ = 0;
  std::uint8_t continuation_left_ = 0;
  char32_t minimum_code_point_ = 0;  // rejects overlong UTF-8 forms
  bool kitty_reports_ = false;
  double replies_awaited_until_ = -std::numeric_limits<double>::infinity();
  std::vector<TerminalReply> replies_;
};

}  // namespace console
