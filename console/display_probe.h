#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// A look at the display before the window (SDL) or the hack (Xlib) connects
// to it. Xlib waits for the server's answer without a time limit, so a display
// that accepts the connection and never answers (a frozen or stopped server)
// would hang the program at its start. The probe speaks the first
// exchange of the X protocol itself, with a deadline, and learns the screen's
// visuals on the way, so the window can be given one it can draw on.

// Where DISPLAY points: ":0", ":1.0", "unix:2", "localhost:10.0", "host:0".
struct XDisplayAddress {
  std::string host;  // empty (or "unix"): the local socket of the display number
  int number = 0;
  int screen = 0;
};
std::optional<XDisplayAddress> ParseXDisplayName(std::string_view name);

// One visual of a screen, as the server's connection setup describes it.
struct XVisual {
  std::uint32_t id = 0;
  int depth = 0;
  int visual_class = 0;  // 4 TrueColor, 5 DirectColor, 3 PseudoColor, ...
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
  friend bool operator==(const XVisual&, const XVisual&) = default;
};

struct XDisplayProbe {
  enum class Outcome {
    Accepted,     // the server took the connection: the visuals below are its screen's
    Refused,      // the server answered but would not take this connection (authorisation, say)
    Silent,       // connected, but no answer before the deadline
    Unreachable,  // nothing to connect to
  };
  Outcome outcome = Outcome::Unreachable;
  std::string reason;  // what went wrong, for the one line on standard error
  std::uint32_t root_visual = 0;
  int root_depth = 0;
  std::vector<XVisual> visuals;  // of the screen the display name chose
};

// Connects to the display and reads the server's answer to the connection
// setup, giving up after timeout_seconds in all. Sends the authorisation
// cookie from authority_file (XAUTHORITY, or HOME's .Xauthority) when it has
// one for the display.
XDisplayProbe ProbeXDisplay(std::string_view display_name, std::string_view authority_file, double timeout_seconds);

// Reads the answer to a connection setup (the bytes after its 8-byte head)
// for one screen. False when the answer is malformed.
bool ReadSetupAnswer(const std::vector<std::uint8_t>& body, int screen, XDisplayProbe& probe);

// The visual the window should use: the screen's own where the window can
// draw on it (TrueColor with 5, 6 or 8 bits a channel), otherwise a TrueColor
// visual of depth 24 or 32 with 8-bit channels, which composited servers offer
// beside a 30-bit or 8-bit screen. None when the screen has neither.
std::optional<XVisual> DrawableVisual(const XDisplayProbe& probe);

}  // namespace console
