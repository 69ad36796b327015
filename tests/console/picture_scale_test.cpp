#include "console/picture_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "console/adapter.h"
#include "console/palette.h"

namespace console {
namespace {

using Picture = std::vector<std::uint8_t>;

Picture Blank() { return Picture(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0); }

Picture Checkerboard() {
  Picture picture = Blank();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x)
      picture[static_cast<std::size_t>(y * kScreenWidth + x)] = (x + y) % 2 ? 15 : 1;
  }
  return picture;
}

Rgb At(const std::vector<Rgb>& out, const PictureScale& scale, int x, int y) {
  return out[static_cast<std::size_t>(y) * static_cast<std::size_t>(scale.width) + static_cast<std::size_t>(x)];
}

TEST(PictureScaleTest, AWholeMultipleMakesEveryPixelAnEqualBlock) {
  const Picture picture = Checkerboard();
  for (const auto& [width, height] : {std::pair{640, 350}, {1280, 700}, {1920, 1050}, {640, 700}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScale scale = MakePictureScale(width, height);
    const std::vector<Rgb> out = ScalePicture(scale, picture);
    const int kx = width / kScreenWidth;
    const int ky = height / kScreenHeight;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(At(out, scale, x, y), kPalette[picture[static_cast<std::size_t>(y / ky * kScreenWidth + x / kx)]])
            << x << "," << y;
      }
    }
  }
}

// Sharp: every source line shows as rows of its own colour, all about equally
// many (strokes even), and only the one row that straddles a boundary blends two lines.
TEST(PictureScaleTest, BetweenMultiplesLinesStayEvenAndOnlyEdgesBlend) {
  Picture picture = Blank();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) picture[static_cast<std::size_t>(y * kScreenWidth + x)] = y % 2 ? 15 : 0;
  }
  for (const auto& [width, height] : {std::pair{1280, 960}, {933, 700}, {800, 600}, {1440, 1080}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScale scale = MakePictureScale(width, height);
    const std::vector<Rgb> out = ScalePicture(scale, picture);
    std::vector<int> pure_rows(kScreenHeight, 0);
    std::vector<int> blended(kScreenHeight, 0);  // by the line above the boundary
    for (int y = 0; y < height; ++y) {
      const Rgb c = At(out, scale, width / 2, y);
      if (c == kPalette[0] || c == kPalette[15]) {
        ++pure_rows[static_cast<std::size_t>(scale.rows[static_cast<std::size_t>(y)].first)];
      } else {
        const ScaleTap& tap = scale.rows[static_cast<std::size_t>(y)];
        ASSERT_EQ(tap.last, tap.first + 1);
        ++blended[static_cast<std::size_t>(tap.first)];
      }
    }
    const auto [fewest, most] = std::minmax_element(pure_rows.begin(), pure_rows.end());
    EXPECT_GE(*fewest, height / kScreenHeight - 1);
    EXPECT_LE(*most - *fewest, 1);
    EXPECT_LE(std::ranges::max(blended), 1);
  }
}

TEST(PictureScaleTest, ShrinkingKeepsEveryLoneStar) {
  std::mt19937 random(7);
  for (const auto& [width, height] : {std::pair{400, 300}, {160, 120}, {320, 240}, {639, 349}, {200, 400}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScale scale = MakePictureScale(width, height);
    for (int trial = 0; trial < 200; ++trial) {
      Picture picture = Blank();
      const int x = static_cast<int>(random() % kScreenWidth);
      const int y = static_cast<int>(random() % kScreenHeight);
      const std::uint8_t colour = trial % 2 ? 15 : 8;  // white near stars and dark grey far ones
      picture[static_cast<std::size_t>(y * kScreenWidth + x)] = colour;
      const std::vector<Rgb> out = ScalePicture(scale, picture);
      const Rgb brightest = std::ranges::max(out, {}, [](Rgb c) { return Brightness(c); });
      if (scale.shrink_x && scale.shrink_y) {
        ASSERT_EQ(brightest, kPalette[colour]) << "star at " << x << "," << y;
      } else {  // enlarged the other way: the star may blend into the next line, but stays bright
        ASSERT_GE(2 * Brightness(brightest), Brightness(kPalette[colour])) << "star at " << x << "," << y;
      }
    }
  }
}

TEST(PictureScaleTest, ShrinkingPicksTheBrightestNotTheFirst) {
  Picture picture = Blank();
  picture[1] = 8;                                         // dark grey
  picture[2] = 14;                                        // yellow, brighter
  const PictureScale scale = MakePictureScale(160, 120);  // four columns a target pixel
  const std::vector<Rgb> out = ScalePicture(scale, picture);
  EXPECT_EQ(At(out, scale, 0, 0), kPalette[14]);
}

TEST(PictureScaleTest, EnlargingShowsALoneStarBrightly) {
  for (const auto& [width, height] : {std::pair{933, 700}, {1280, 960}, {700, 525}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScale scale = MakePictureScale(width, height);
    for (int x : {0, 1, 317, 638, 639}) {
      Picture picture = Blank();
      picture[static_cast<std::size_t>(171 * kScreenWidth + x)] = 15;
      const std::vector<Rgb> out = ScalePicture(scale, picture);
      const int brightest = std::ranges::max(out, {}, [](Rgb c) { return Brightness(c); }).r;
      EXPECT_GE(brightest, 0xFF / 2) << "star at column " << x;
    }
  }
}

// Scaling again only the area a change reaches gives what scaling the whole new picture gives.
TEST(PictureScaleTest, RescalingTheScaledAreaOfAChangeMatchesAFullScale) {
  std::mt19937 random(11);
  for (const auto& [width, height] : {std::pair{1280, 960}, {400, 300}, {933, 700}, {1280, 700}, {600, 500}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScale scale = MakePictureScale(width, height);
    Picture picture = Checkerboard();
    std::vector<Rgb> out = ScalePicture(scale, picture);
    for (int trial = 0; trial < 20; ++trial) {
      const PixelRect changed{static_cast<int>(random() % kScreenWidth), static_cast<int>(random() % kScreenHeight),
                              1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 3)};
      for (int y = changed.y; y < std::min(changed.y + changed.height, kScreenHeight); ++y) {
        for (int x = changed.x; x < std::min(changed.x + changed.width, kScreenWidth); ++x) {
          picture[static_cast<std::size_t>(y * kScreenWidth + x)] = static_cast<std::uint8_t>(random() % 16);
        }
      }
      const PixelRect area = ScaledArea(scale, changed);
      EXPECT_GE(area.x, 0);
      EXPECT_LE(area.x + area.width, width);
      ScalePicture(scale, picture, area, out);
      ASSERT_EQ(out, ScalePicture(scale, picture)) << "trial " << trial;
    }
  }
}

TEST(PictureScaleTest, ColoursAndPaletteIndicesScaleAlike) {
  const Picture picture = Checkerboard();
  std::vector<Rgb> colours;
  for (std::uint8_t index : picture) colours.push_back(kPalette[index]);
  for (const auto& [width, height] : {std::pair{1280, 960}, {160, 120}}) {
    const PictureScale scale = MakePictureScale(width, height);
    std::vector<Rgb> out(static_cast<std::size_t>(width) * height);
    ScalePicture(scale, colours, {0, 0, width, height}, out);
    EXPECT_EQ(out, ScalePicture(scale, picture));
  }
}

TEST(PictureScaleTest, AnEmptyTargetOrAShortBufferDrawsNothing) {
  EXPECT_EQ(MakePictureScale(0, 300).width, 0);
  EXPECT_TRUE(ScalePicture(MakePictureScale(-1, -1), Blank()).empty());
  const PictureScale scale = MakePictureScale(64, 35);
  std::vector<Rgb> out(10, Rgb{1, 2, 3});
  ScalePicture(scale, Blank(), {0, 0, 64, 35}, out);  // too small for the target: untouched
  EXPECT_EQ(out[0], (Rgb{1, 2, 3}));
  EXPECT_EQ(ScaledArea(scale, {700, 400, 5, 5}), PixelRect{});
}

}  // namespace
}  // namespace console
