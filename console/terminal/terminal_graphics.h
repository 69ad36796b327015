#pragma once

#include <cstdint>

#include "console/graphics_choice.h"
#include "console/terminal/terminal_cells.h"
#include "console/terminal/terminal_probe.h"

namespace console {

// The style for what the terminal was found to understand; an insisting
// choice the terminal cannot show throws UsageFailure saying why.
// pixel_size_known: the terminal told the size of its cells in pixels.
GraphicsStyle ChooseGraphics(GraphicsChoice choice, const TerminalFeatures& features, bool utf8, bool pixel_size_known);

}  // namespace console
