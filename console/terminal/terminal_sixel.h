#pragma once

#include <span>
#include <string>
#include <vector>

#include "console/picture_scale.h"

namespace console {

// Appends the sequences that move the cursor to the cell (0-based) and draw
// the picture (width x height, black but for the lit pixels, in reading order
// as ScaleLitPixels gives them) as sixel: the palette's colours in colour
// registers, bands of six rows, each band painted black and then each of its
// colours only where it lights pixels, runs of one pattern counted. Pure: no I/O.
void AppendSixelImage(std::string& out, std::span<const TargetPixel> pixels, int width, int height, int row,
                      int column);

}  // namespace console
