/*
 * Derives each channel's shift and width from a visual's masks, then packs colours into pixels
 * with them. The tables are filled through that same packing, one channel at a time with the
 * others zero, so or-ing three entries gives the pixel the direct call would.
 */
#include "console/hack/pixel_layout.h"

#include <algorithm>
#include <bit>

namespace console {

PixelLayout PixelLayoutFor(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask) {
  const auto shift = [](unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); };
  const auto bits = [](unsigned long mask) { return std::min(8, std::popcount(mask)); };
  return {shift(red_mask), shift(green_mask), shift(blue_mask), bits(red_mask), bits(green_mask), bits(blue_mask)};
}

std::uint32_t PixelFor(const PixelLayout& layout, Rgb colour) {
  const auto channel = [](std::uint8_t value, int shift, int bits) {
    // The low bits that a narrow channel has no room for are dropped: with 5 bits at shift 11, 255
    // becomes 31 and lands as 0xF800.
    return static_cast<std::uint32_t>(value >> (8 - bits)) << shift;
  };
  return channel(colour.r, layout.red_shift, layout.red_bits) |
         channel(colour.g, layout.green_shift, layout.green_bits) |
         channel(colour.b, layout.blue_shift, layout.blue_bits);
}

PixelTables PixelTablesFor(const PixelLayout& layout) {
  PixelTables tables;
  for (int value = 0; value < 256; ++value) {
    const auto v = static_cast<std::uint8_t>(value);
    tables.red[v] = PixelFor(layout, {v, 0, 0});
    tables.green[v] = PixelFor(layout, {0, v, 0});
    tables.blue[v] = PixelFor(layout, {0, 0, v});
  }
  return tables;
}

}  // namespace console
