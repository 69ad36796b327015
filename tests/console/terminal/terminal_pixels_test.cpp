#include "console/terminal/terminal_pixels.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(FitPictureToPixels, TheLargest4To3AreaCentredWithWholeNumberScalesWhereTheyFit) {
  struct Case {
    int width, height;
    PixelRect fitted;
  };
  const Case cases[] = {
      {720, 500, {40, 10, 640, 480}},       // 80x25 cells of 9x20
      {1800, 1200, {260, 120, 1280, 960}},  // 200x60 cells of 9x20: twice
      {4000, 1000, {1360, 20, 1280, 960}},  // wide: the height decides
      {640, 480, {0, 0, 640, 480}},
      {600, 400, {33, 0, 533, 399}},  // too small for 640x480: the 4:3 area as it is
      {300, 1000, {0, 387, 300, 225}},
      {0, 0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPictureToPixels(c.width, c.height), c.fitted) << c.width << "x" << c.height;
  }
}

TEST(PixelScaler, UpscalingRepeatsPixelsAndScalingDownKeepsTheBrightest) {
  PixelScaler scaler;
  scaler.Prepare(1280, 960);
  std::vector<TargetPixel> out;
  const std::uint32_t lit[] = {PackLitPixel(1, 0, 7)};
  scaler.Scale(lit, out);
  // Two columns, and the rows of source row 0 (960 / 350: two or three).
  ASSERT_GE(out.size(), 4U);
  EXPECT_EQ(out.front(), (TargetPixel{2, 0, 7}));
  EXPECT_EQ(out[1], (TargetPixel{3, 0, 7}));

  scaler.Prepare(64, 35);  // ten source pixels a target pixel each way
  const std::uint32_t crowded[] = {PackLitPixel(0, 0, 8), PackLitPixel(3, 3, 15), PackLitPixel(9, 9, 7)};
  scaler.Scale(crowded, out);
  EXPECT_EQ(out, (std::vector<TargetPixel>{{0, 0, 15}}));
}

}  // namespace
}  // namespace console
