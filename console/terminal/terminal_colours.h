#pragma once

#include <cstdint>

#include "console/palette.h"
#include "console/terminal/terminal_cells.h"

namespace console {

// The colour mode for the TERM and COLORTERM values (null: unset).
ColourMode ColourModeFor(const char* term, const char* colorterm);

// The xterm 256-colour entry (16-255) nearest a colour.
int NearestXterm256(Rgb colour);
// The ANSI colour (0-7) that means the same as palette colour 0-7 (blue is 4, red is 1...).
int AnsiColour(std::uint8_t palette_colour);

}  // namespace console
