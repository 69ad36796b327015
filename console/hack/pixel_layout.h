#pragma once

#include <cstdint>

#include "console/palette.h"

namespace console {

// How a true-colour visual packs a colour into a pixel, from its channel masks.
struct PixelLayout {
  int red_shift = 16, green_shift = 8, blue_shift = 0;  // each channel's lowest bit in the pixel
  int red_bits = 8, green_bits = 8, blue_bits = 8;      // and how many bits it has (at most 8 are used)
};
PixelLayout PixelLayoutFor(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask);
std::uint32_t PixelFor(const PixelLayout& layout, Rgb colour);

}  // namespace console
