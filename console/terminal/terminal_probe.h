#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace console {

// What the environment says about the terminal, read before anything is asked.
struct ProbeEnvironment {
  std::string term;                              // TERM
  std::string colorterm;                         // COLORTERM
  std::string term_program;                      // TERM_PROGRAM
  bool kitty_window = false;                     // KITTY_WINDOW_ID is set
  bool vte = false;                              // VTE_VERSION is set
  bool tmux = false;                             // TMUX is set
  bool screen = false;                           // STY is set
  bool terminfo_lacks_alternate_screen = false;  // TERM's terminfo entry has no smcup

  // The variables of this process.
  static ProbeEnvironment FromProcess();
};

// The terminal families whose names already tell what they lack or have.
enum class TerminalFamily : std::uint8_t {
  Other,
  LinuxConsole,  // TERM=linux: no alternate screen, no braille in its fonts
  St,            // st: complains on its standard error about every query it does not know
  Rxvt,          // rxvt-unicode: its fonts usually have no braille
  Multiplexer,   // inside tmux or screen: no image protocol
  Xterm,
  Vte,
  Kitty,
};

// What the terminal was found to understand, once at start. A plain record:
// the device decides from it which sequences it may send.
struct TerminalFeatures {
  TerminalFamily family = TerminalFamily::Other;
  bool asked = false;     // a batch of queries was sent
  bool answered = false;  // the device-attributes answer came back
  bool alternate_screen = true;
  bool synchronized_output = false;  // mode 2026 reported as known
  bool kitty_graphics = false;       // the kitty graphics query was answered OK
  bool sixel = false;                // attribute 4 in the device attributes
  bool kitty_keyboard = false;       // the kitty keyboard protocol query was answered
  int cell_pixel_width = 0;          // from the terminal's reply; 0: not told
  int cell_pixel_height = 0;
  int window_pixel_width = 0;
  int window_pixel_height = 0;
  int sixel_max_width = 0;  // the largest sixel picture the terminal shows; 0: not told
  int sixel_max_height = 0;
  friend bool operator==(const TerminalFeatures&, const TerminalFeatures&) = default;
};

TerminalFamily FamilyOf(const ProbeEnvironment& environment);

// The features the environment alone settles, before any reply.
TerminalFeatures FeaturesFromEnvironment(const ProbeEnvironment& environment);

// The one batch of queries for this terminal, ended by a primary
// device-attributes request; empty when the terminal is not to be asked.
// want_pixel_size: the kernel did not say the text area's size in pixels.
std::string ProbeQueries(const ProbeEnvironment& environment, bool want_pixel_size);

// Separates the terminal's replies from keys typed meanwhile. Fed the bytes
// as they come; replies are taken into the features, everything else is kept
// in order for the input decoder. Pure: no I/O.
class ProbeReplies {
 public:
  explicit ProbeReplies(TerminalFeatures& features) : features_(features) {}
  void Feed(std::uint8_t byte);
  // The device-attributes answer has come: nothing more is waited for.
  bool Finished() const { return finished_; }
  // Some reply has come: the terminal answers, so its device attributes will too.
  bool Answering() const { return answering_; }
  // At the end: a sequence still half received was typed, not replied.
  void Flush();
  // The bytes that were not replies.
  const std::string& typed() const { return typed_; }

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi, String, StringEscape };
  void FinishCsi();
  void FinishString();
  void GiveBack();

  TerminalFeatures& features_;
  State state_ = State::Ground;
  std::string sequence_;  // the pending sequence, ESC included
  std::string typed_;
  bool finished_ = false;
  bool answering_ = false;
};

// How the probe reaches the terminal; the real one is the terminal's file
// descriptors and the monotonic clock, tests script a terminal on a virtual clock.
struct ProbeLink {
  std::function<void(std::string_view)> write;
  // Waits until bytes arrive or the clock reaches the deadline; appends what
  // arrived. False: the terminal has gone away.
  std::function<bool(double deadline, std::string& arrived)> read_until;
  std::function<double()> now;
};

// How long a terminal that answers nothing is waited for, and how long one
// that has begun to answer (a slow link, a loaded machine) is waited for in all.
inline constexpr double kProbeSeconds = 0.1;
inline constexpr double kAnsweringProbeSeconds = 0.5;

// The whole probe: the environment first, then the batch of queries if any,
// until the device-attributes answer or kProbeSeconds. Keys typed meanwhile
// go to typed, in order.
TerminalFeatures ProbeTerminal(const ProbeEnvironment& environment, bool want_pixel_size, const ProbeLink& link,
                               std::string& typed);

// Whether the compiled terminfo entry for the name, found where the terminal
// libraries look, lacks the capability that enters the alternate screen
// (smcup). False when there is no entry to read.
bool TerminfoLacksAlternateScreen(std::string_view term);

// The link to the terminal on these descriptors (already in raw mode).
ProbeLink TerminalLink(int input_fd, int output_fd);

}  // namespace console
