/*
 * Checks that ReadsOnlyBlack agrees with what the scaler paints. ScalesToBlack finds the answer
 * the slow way: it scales one target area into a scratch buffer and looks at the pixels. The first
 * test compares the two over random areas of a star field at three target sizes. The second pins
 * hand-picked places around a single star, where enlarging blends neighbouring rows.
 */
#include "console/hack/changed_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "console/adapter.h"
#include "console/picture_scale.h"

namespace console {
namespace {

// Whether the scaler draws the area all black, as colours and as palette indices.
bool ScalesToBlack(const PictureScale& scale, const std::vector<std::uint8_t>& picture, PixelRect area) {
  const auto pixels = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height);
  if (ShrinksOnly(scale)) {
    // The buffer starts as 99, not 0, so a pixel the scaler left unwritten counts as not black
    // instead of passing unnoticed.
    std::vector<std::uint8_t> out(pixels, 99);
    ScalePicture(scale, picture, area, out, ScaledInto::Area);
    return std::all_of(out.begin(), out.end(), [](std::uint8_t index) { return index == 0; });
  }
  std::vector<Rgb> out(pixels, Rgb{1, 2, 3});
  ScalePicture(scale, picture, area, out, ScaledInto::Area);
  return std::all_of(out.begin(), out.end(), [](Rgb c) { return c == Rgb{0, 0, 0}; });
}

TEST(ReadsOnlyBlack, SaysWhatTheScalerDraws) {
  std::mt19937 random(5);
  std::vector<std::uint8_t> picture(kPagePixels, 0);
  std::uniform_int_distribution<int> column(0, kScreenWidth - 1);
  std::uniform_int_distribution<int> row(0, kScreenHeight - 1);
  for (int star = 0; star < 100; ++star)
    picture[static_cast<std::size_t>(row(random)) * kScreenWidth + column(random)] = 15;
  for (const auto& [width, height] : {std::pair{1440, 1080}, std::pair{1280, 960}, std::pair{160, 120}}) {
    const PictureScale scale = MakePictureScale(width, height);
    int dark = 0;
    for (int i = 0; i < 3000; ++i) {
      // Areas are one to three picture pixels wide and one or two high, turned into target
      // coordinates before either side sees them.
      const PixelRect area = ScaledArea(scale, {column(random), row(random), 1 + i % 3, 1 + i % 2});
      const bool black = ScalesToBlack(scale, picture, area);
      ASSERT_EQ(ReadsOnlyBlack(scale, picture, area), black)
          << width << "x" << height << " at " << area.x << "," << area.y;
      dark += black ? 1 : 0;
    }
    // Agreement alone would also hold if no area were black, so more than a third of the 3000 must
    // be.
    EXPECT_GT(dark, 1000) << "most of a star field's areas are dark";
  }
}

TEST(ReadsOnlyBlack, TheBlackPlaceBesideAStarIsNotDarkWhereTheEdgeBlendsThem) {
  const PictureScale scale = MakePictureScale(1440, 1080);
  std::vector<std::uint8_t> picture(kPagePixels, 0);
  picture[100 * kScreenWidth + 200] = 7;  // a star that has just moved down one row, from 200,99
  EXPECT_FALSE(ReadsOnlyBlack(scale, picture, ScaledArea(scale, {200, 100, 1, 1})));
  EXPECT_FALSE(ReadsOnlyBlack(scale, picture, ScaledArea(scale, {200, 99, 1, 1})));  // the edge row between them
  EXPECT_TRUE(ReadsOnlyBlack(scale, picture, ScaledArea(scale, {200, 94, 1, 1})));   // six rows above: all black
  EXPECT_FALSE(ReadsOnlyBlack(scale, picture, {-1, 0, 4, 4})) << "an area off the target is never taken as dark";
}

}  // namespace
}  // namespace console
