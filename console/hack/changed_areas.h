#pragma once

#include <cstdint>
#include <span>

#include "console/picture_scale.h"

namespace console {

// Whether every picture pixel that the target pixels of `area` read is black
// (palette index 0), so that the area scales to black: a star's old place,
// filled rather than scaled and sent.
bool ReadsOnlyBlack(const PictureScale& scale, std::span<const std::uint8_t> picture, PixelRect area);

}  // namespace console
