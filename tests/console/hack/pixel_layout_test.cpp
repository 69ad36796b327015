#include "console/hack/pixel_layout.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(PixelFor, PacksEachChannelWhereTheVisualsMasksSay) {
  const PixelLayout bgrx = PixelLayoutFor(0xFF0000, 0x00FF00, 0x0000FF);
  EXPECT_EQ(PixelFor(bgrx, {0xAA, 0x55, 0xFF}), 0xAA55FFu);
  const PixelLayout rgb565 = PixelLayoutFor(0xF800, 0x07E0, 0x001F);
  EXPECT_EQ(PixelFor(rgb565, {0xFF, 0xFF, 0xFF}), 0xFFFFu);
  EXPECT_EQ(PixelFor(rgb565, {0x00, 0x04, 0x08}), (1u << 5) | 1u);
  const PixelLayout swapped = PixelLayoutFor(0x0000FF, 0x00FF00, 0xFF0000);
  EXPECT_EQ(PixelFor(swapped, {0x11, 0x22, 0x33}), 0x332211u);
}

}  // namespace
}  // namespace console
