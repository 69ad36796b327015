#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_replies.h"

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
  bool answered = false;  // the device-attributes answer came back: every answer is in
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
// device-attributes request; empty when the terminal is not to be asked. Only
// what the terminal is known to answer or ignore: rxvt prints the kitty
// graphics query as text, so it is not asked that.
// want_pixel_size: the kernel did not say the text area's size in pixels.
std::string ProbeQueries(const ProbeEnvironment& environment, bool want_pixel_size);

// The largest cell and picture believed, in pixels. A terminal can claim any
// size (65535x65535 pixels for 80x25 cells, cells of a million pixels), and
// a picture's cost grows with its area: 3840x2880 is the 4:3 area of a 5K
// screen, the largest desktop screens have; on a bigger one the picture is
// still sharp, only smaller. A cell of 128x256 is twice the cells of a large
// font on a 4K screen; a larger one is taken as this large.
inline constexpr int kLargestCellWidth = 128;
inline constexpr int kLargestCellHeight = 256;
inline constexpr int kLargestPictureWidth = 3840;
inline constexpr int kLargestPictureHeight = 2880;

// Takes one of the terminal's replies into the features: the device-attributes
// answer marks them answered (it comes last); inside a multiplexer no image
// protocol is taken, as the pictures would land in the wrong pane, or nowhere.
void TakeReply(const TerminalReply& reply, TerminalFeatures& features);

// How the probe reaches the terminal; the real one is the terminal's file
// descriptors and the monotonic clock, tests script a terminal on a virtual clock.
struct ProbeLink {
  std::function<void(std::string_view)> write;
  // Waits until bytes arrive or the clock reaches the deadline; appends what
  // arrived. False: the terminal has gone away.
  std::function<bool(double deadline, std::string& arrived)> read_until;
  std::function<double()> now;
};

// How long an insisting choice of pixels (--graphics=kitty or sixel) waits for
// the answers before it says the terminal has no such thing.
inline constexpr double kAnswerSeconds = 2.0;
// How long after the queries the decoder lets a reply arrive in pieces
// (kReplyQuietSeconds apart), unless the device attributes, which come last,
// are in before: a link slower than this is no link.
inline constexpr double kRepliesAwaitedSeconds = 30.0;

// One look at the terminal, as a wait takes each time round: what arrives
// before the deadline goes through the one decoder (keys to events, replies
// into the features); nothing: the input was quiet until then, and what has
// been pending long enough is settled. False: the terminal has gone away.
bool ReadTerminal(const ProbeLink& link, double deadline, InputDecoder& decoder, TerminalFeatures& features,
                  std::vector<InputEvent>& events);

// Reads the terminal through the one decoder until the device-attributes
// answer has come or the link's clock reaches give_up: replies go into the
// features, keys typed meanwhile to typed, in order. A sequence is only
// settled as stalled when the link has been quiet past its expiry.
void AwaitAnswers(const ProbeLink& link, double give_up, InputDecoder& decoder, TerminalFeatures& features,
                  std::vector<InputEvent>& typed);

// Takes the replies the decoder has recognised into the features and clears
// them; true when the features changed.
bool TakeReplies(InputDecoder& decoder, TerminalFeatures& features);

// Whether the compiled terminfo entry for the name, found where the terminal
// libraries look, lacks the capability that enters the alternate screen
// (smcup). False when there is no entry to read.
bool TerminfoLacksAlternateScreen(std::string_view term);

// The link to the terminal on these descriptors (already in raw mode).
ProbeLink TerminalLink(int input_fd, int output_fd);

}  // namespace console
