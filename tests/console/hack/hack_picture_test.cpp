/*
 * Covers the arithmetic that puts a picture into a window: fitting a 4:3 area, packing colours,
 * joining rectangles, finding where two rows differ and shrinking to palette indices. Shrinking is
 * compared with ScalePicture pixel by pixel, on pictures from a fixed seed so that a failure
 * repeats; the other tests use literal values with known answers.
 */
#include "console/hack/hack_picture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/adapter.h"

namespace console {
namespace {

// Sizes round to the nearest pixel and an odd leftover goes to the right or bottom: 200 rows want
// 266.67 columns, giving 267, and the 133 left over put x at 66. A zero or negative side gives the
// empty rectangle.
TEST(FitFourByThree, TheLargest4By3AreaCentred) {
  const struct {
    int width, height;
    PixelRect fit;
  } cases[] = {
      {1920, 1080, {240, 0, 1440, 1080}},  // a wide screen: black bands left and right
      {160, 120, {0, 0, 160, 120}},        // the preview is 4:3 already
      {400, 200, {66, 0, 267, 200}},
      {300, 400, {0, 87, 300, 225}},  // a tall window: bands above and below
      {1, 1, {0, 0, 1, 1}},
      {0, 120, {}},
      {-5, 10, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitFourByThree(c.width, c.height), c.fit) << c.width << "x" << c.height;
}

TEST(PixelFor, PacksEachChannelWhereTheVisualsMasksSay) {
  const PixelLayout bgrx = PixelLayoutFor(0xFF0000, 0x00FF00, 0x0000FF);
  EXPECT_EQ(PixelFor(bgrx, {0xAA, 0x55, 0xFF}), 0xAA55FFu);
  const PixelLayout rgb565 = PixelLayoutFor(0xF800, 0x07E0, 0x001F);
  EXPECT_EQ(PixelFor(rgb565, {0xFF, 0xFF, 0xFF}), 0xFFFFu);
  EXPECT_EQ(PixelFor(rgb565, {0x00, 0x04, 0x08}), (1u << 5) | 1u);
  const PixelLayout swapped = PixelLayoutFor(0x0000FF, 0x00FF00, 0xFF0000);
  EXPECT_EQ(PixelFor(swapped, {0x11, 0x22, 0x33}), 0x332211u);
}

TEST(JoinTargetAreas, AreasOnTheSameRowsJoinWhenTheyOverlapTouchOrLieWithinTheGap) {
  std::vector<PixelRect> areas = {{10, 5, 2, 1}, {0, 0, 3, 1}, {11, 5, 4, 1}, {20, 5, 1, 1},
                                  {3, 0, 2, 1},  {0, 0, 0, 1}, {0, 1, 3, 2}};
  JoinTargetAreas(areas, 0);
  // Columns 10-11 and 11-14 overlap and become 10-14, 0-2 and 3-4 touch and become 0-4, and the
  // zero-width area disappears. The result is ordered by row, then column.
  EXPECT_EQ(areas, (std::vector<PixelRect>{{0, 0, 5, 1}, {0, 1, 3, 2}, {10, 5, 5, 1}, {20, 5, 1, 1}}));
  // Columns 15 to 19 lie between the two areas on row 5, exactly the gap of 5, so they join into
  // 10-20, eleven wide.
  JoinTargetAreas(areas, 5);
  EXPECT_EQ(areas, (std::vector<PixelRect>{{0, 0, 5, 1}, {0, 1, 3, 2}, {10, 5, 11, 1}}));
}

TEST(FirstDifference, FindsTheFirstDifferingByteAtAnyOffsetAndWidth) {
  for (int width : {1, 7, 8, 33, 160, 640}) {
    std::vector<std::uint8_t> a(static_cast<std::size_t>(width), 3);
    EXPECT_EQ(FirstDifference(a.data(), a.data(), 0, width), width);
    for (int at = 0; at < width; at += 5) {
      std::vector<std::uint8_t> b = a;
      b[static_cast<std::size_t>(at)] = 9;
      EXPECT_EQ(FirstDifference(a.data(), b.data(), 0, width), at) << width;
      EXPECT_EQ(FirstDifference(a.data(), b.data(), at, width), at) << width;
      // Starting past the only difference finds none and gives the width; at width 1 the start
      // already equals the width.
      EXPECT_EQ(FirstDifference(a.data(), b.data(), at + 1, width), width) << width;
    }
  }
}

// The shrink the device uses for previews gives exactly the scaler's picture.
TEST(ShrinkBrightest, GivesTheScalersPictureForStarsOnBlackAndForAnyPicture) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> stars(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
  DrawnSpans drawn;  // where the stars are, as the adapter keeps it
  for (int i = 0; i < 120; ++i) {
    const std::size_t at = random() % stars.size();
    stars[at] = static_cast<std::uint8_t>(random() % 16);
    // Noted even when the random colour is 0, since a span may cover black but must not miss a
    // star.
    drawn.Note(static_cast<int>(at / kScreenWidth), static_cast<int>(at % kScreenWidth),
               static_cast<int>(at % kScreenWidth));
  }
  std::vector<std::uint8_t> noise(stars.size());
  for (auto& pixel : noise) pixel = static_cast<std::uint8_t>(random() % 16);
  for (const std::vector<std::uint8_t>* each : {&stars, &noise}) {
    const std::vector<std::uint8_t>& picture = *each;
    for (const auto& [width, height] : {std::pair{160, 120}, {466, 350}, {640, 350}, {213, 160}, {1, 1}}) {
      const PictureScale scale = MakePictureScale(width, height);
      ASSERT_TRUE(ShrinksOnly(scale));
      const std::vector<Rgb> expected = ScalePicture(scale, picture);
      std::vector<std::uint8_t> shrunk;
      ShrinkBrightest(scale, picture.data(), shrunk);
      std::vector<std::uint8_t> within_spans;
      ShrinkBrightest(scale, picture.data(), within_spans, &drawn);
      ASSERT_EQ(shrunk.size(), expected.size());
      for (std::size_t i = 0; i < shrunk.size(); ++i) {
        ASSERT_EQ(kPalette[shrunk[i]], expected[i]) << width << "x" << height << " at " << i;
      }
      // The spans describe the stars alone, so for the noise picture the result made with them is
      // not compared.
      if (&picture == &stars) {
        EXPECT_EQ(within_spans, shrunk) << "only the drawn spans read";
      }
    }
  }
}

TEST(ShrinkBrightest, NoStarIsLostInThePreview) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
  // A lone dark-grey star in each 4x3 block's last pixel: the block's other pixels are black.
  for (int y = 2; y < kScreenHeight; y += 35) {
    for (int x = 3; x < kScreenWidth; x += 40) picture[static_cast<std::size_t>(y) * kScreenWidth + x] = 8;
  }
  const PictureScale scale = MakePictureScale(160, 120);
  std::vector<std::uint8_t> shrunk;
  ShrinkBrightest(scale, picture.data(), shrunk);
  // Rows 2 to 317 in steps of 35 make 10, columns 3 to 603 in steps of 40 make 16. The exact count
  // also fails if a star spreads over two target pixels.
  EXPECT_EQ(std::count(shrunk.begin(), shrunk.end(), 8), 10 * 16);
}

// Equal size counts as shrinking. At 640x480 only the height grows, which is enough to refuse, and
// an empty target is refused too.
TEST(ShrinksOnly, OnlyWhenNeitherAxisGrows) {
  EXPECT_TRUE(ShrinksOnly(MakePictureScale(160, 120)));
  EXPECT_TRUE(ShrinksOnly(MakePictureScale(640, 350)));
  EXPECT_FALSE(ShrinksOnly(MakePictureScale(640, 480)));
  EXPECT_FALSE(ShrinksOnly(MakePictureScale(1440, 1080)));
  EXPECT_FALSE(ShrinksOnly(MakePictureScale(0, 0)));
}

}  // namespace
}  // namespace console
