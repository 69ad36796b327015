#pragma once

#include <array>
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

// Each channel's values already in their place in the pixel: a colour is
// three looks and two ors, for the many pixels of an enlarged picture.
struct PixelTables {
  std::array<std::uint32_t, 256> red{}, green{}, blue{};
};
PixelTables PixelTablesFor(const PixelLayout& layout);
inline std::uint32_t PixelFor(const PixelTables& tables, Rgb colour) {
  return tables.red[colour.r] | tables.green[colour.g] | tables.blue[colour.b];
}

}  // namespace console
