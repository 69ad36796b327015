#pragma once

#include <termios.h>

#include <string>
#include <string_view>

#include "console/graphics_choice.h"
#include "console/terminal/terminal_cells.h"
#include "console/terminal/terminal_probe.h"

namespace console {

// What takes the terminal over: the alternate screen where it has one, the
// cursor hidden, autowrap off; where the terminal knows the kitty keyboard
// protocol, its flags pushed, so that every key, a modifier alone too, is reported.
std::string EnterSequence(const TerminalFeatures& features);

// The kitty keyboard protocol's flags (kKittyKeyboardFlags) pushed for this
// screen, and taken off again: sent on their own when the terminal's answer
// comes after the screen was entered.
inline constexpr std::string_view kPushKeyboardFlags = "\x1b[>31u";
inline constexpr std::string_view kPopKeyboardFlags = "\x1b[<u";

// What gives it back, for what it was found to understand: no picture left
// behind, colours reset, autowrap back on, the normal screen (or, where there
// is none, this one cleared) and the cursor, shown last. The keyboard flags
// pushed on entry are popped before the normal screen comes back.
std::string RestoreSequence(const TerminalFeatures& features, GraphicsStyle graphics);

// The traits a terminal gets: its colours (from TERM and COLORTERM), the
// locale's UTF-8, and what the probe found; a picture no larger than the
// terminal shows nor than kLargestPictureWidth x kLargestPictureHeight. Throws
// UsageFailure for a graphics choice it cannot show.
TerminalTraits TraitsFor(const TerminalFeatures& features, const ProbeEnvironment& environment, bool utf8,
                         GraphicsChoice choice, bool pixel_size_known);

// The terminal's size now (80x25 when the kernel does not say), in pixels
// too: the kernel's, or else the cells times the cell size the terminal told.
TerminalSize TerminalSizeNow(const TerminalFeatures& features);
// A size in cells and pixels with cells no larger than kLargestCellWidth x
// kLargestCellHeight: what the kernel says is taken through this.
TerminalSize BoundedSize(int columns, int rows, int pixel_width, int pixel_height);
// Keeps the cell size (bounded) from a text area's size in pixels the terminal
// told: that changes with the window, a cell's does not.
void KeepCellSize(TerminalFeatures& features, TerminalSize size);

// Whether two sets of terminal settings are the same in every mode and control character.
bool SameTerminalSettings(const termios& a, const termios& b);

// No echo, no line editing, no signals from keys (Ctrl+C is character 3), no
// flow control, no CR/NL translation either way, 8-bit characters.
void MakeRaw(termios& settings);

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) writes UTF-8; the
// program's own locale is left as it was.
bool LocaleIsUtf8();

}  // namespace console
