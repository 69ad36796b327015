/*
 * Checks the packing of an Rgb colour into one pixel value, first against literals and then by
 * holding PixelTables to the direct computation. Both ways start from a PixelLayout built from the
 * red, green and blue masks.
 */
#include "console/hack/pixel_layout.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(PixelFor, PacksEachChannelWhereTheVisualsMasksSay) {
  const PixelLayout bgrx = PixelLayoutFor(0xFF0000, 0x00FF00, 0x0000FF);
  EXPECT_EQ(PixelFor(bgrx, {0xAA, 0x55, 0xFF}), 0xAA55FFu);
  const PixelLayout rgb565 = PixelLayoutFor(0xF800, 0x07E0, 0x001F);
  EXPECT_EQ(PixelFor(rgb565, {0xFF, 0xFF, 0xFF}), 0xFFFFu);
  // Narrow channels keep their high bits: green 0x04 shifted down by 2 and blue 0x08 by 3 each
  // leave 1.
  EXPECT_EQ(PixelFor(rgb565, {0x00, 0x04, 0x08}), (1u << 5) | 1u);
  const PixelLayout swapped = PixelLayoutFor(0x0000FF, 0x00FF00, 0xFF0000);
  EXPECT_EQ(PixelFor(swapped, {0x11, 0x22, 0x33}), 0x332211u);
}

TEST(PixelTables, GiveEveryColourAsPixelForDoes) {
  const PixelLayout layouts[] = {
      PixelLayoutFor(0xFF0000, 0x00FF00, 0x0000FF),        // 24-bit
      PixelLayoutFor(0xF800, 0x07E0, 0x001F),              // 16-bit
      PixelLayoutFor(0x0000FF, 0x00FF00, 0xFF0000),        // blue high
      PixelLayoutFor(0x3FF00000, 0x000FFC00, 0x000003FF),  // 30-bit: eight bits of ten used
  };
  for (const PixelLayout& layout : layouts) {
    const PixelTables tables = PixelTablesFor(layout);
    for (int v = 0; v < 256; ++v) {
      const auto value = static_cast<std::uint8_t>(v);
      // Each channel runs through its 256 values alone, then all three mix; v * 7 wraps, so 100
      // gives 188.
      for (const Rgb colour : {Rgb{value, 0, 0}, Rgb{0, value, 0}, Rgb{0, 0, value},
                               Rgb{value, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v * 7)}}) {
        ASSERT_EQ(PixelFor(tables, colour), PixelFor(layout, colour)) << v;
      }
    }
  }
}

}  // namespace
}  // namespace console
