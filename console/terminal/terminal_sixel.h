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

// Whether the scale gives each target pixel the one picture pixel it reads
// (enlarged, nearest, as sixel scales): then the image can be made from the
// lit picture pixels themselves.
bool SixelTakesLitPixels(const PictureScale& scale);

// The same image, the same bytes, straight from the picture's lit pixels
// (PackLitPixel, in reading order) at a scale that SixelTakesLitPixels: each
// pixel is one word of its band, not the several target pixels it becomes.
void AppendSixelImage(std::string& out, std::span<const std::uint32_t> lit, const PictureScale& scale, int row,
                      int column);

}  // namespace console
