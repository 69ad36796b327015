#include <gtest/gtest.h>

#include <cmath>

#include "console/window/window_device.h"

namespace console {
namespace {

struct FitCase {
  int area_width;
  int area_height;
  PictureRect expected;
};

TEST(FitPictureTest, PlacesThePictureForTypicalWindowsAndScreens) {
  const FitCase cases[] = {
      {640, 480, {0, 0, 640, 480}},         // exactly 4:3: the whole area, no column lost
      {800, 600, {0, 0, 800, 600}},         // too low for a double-height picture
      {933, 700, {0, 0, 933, 700}},         // the window Alt+Enter gives: exactly twice the height
      {1280, 960, {173, 130, 933, 700}},    // twice the height, centred
      {1366, 768, {216, 34, 933, 700}},
      {1920, 1080, {260, 15, 1400, 1050}},  // full HD: three times the height
      {2560, 1440, {346, 20, 1867, 1400}},
      {3840, 2160, {520, 30, 2800, 2100}},  // six times
      {320, 200, {26, 0, 267, 200}},        // a very small window: the largest 4:3 that fits
      {400, 1000, {0, 350, 400, 300}},      // tall and narrow: as wide as the window, centred down
      {3000, 500, {1166, 0, 667, 500}},     // wide and low
      {1, 1, {0, 0, 1, 1}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.area_width << "x" << c.area_height);
    EXPECT_EQ(FitPicture(c.area_width, c.area_height), c.expected);
  }
}

TEST(FitPictureTest, EveryAreaGetsACentred4To3PictureInsideIt) {
  for (int width = 40; width <= 4000; width += 37) {
    for (int height = 30; height <= 2400; height += 29) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      const PictureRect fit = FitPicture(width, height);
      ASSERT_GT(fit.width, 0);
      ASSERT_GT(fit.height, 0);
      EXPECT_GE(fit.x, 0);
      EXPECT_GE(fit.y, 0);
      EXPECT_LE(fit.x + fit.width, width);
      EXPECT_LE(fit.y + fit.height, height);
      EXPECT_LE(std::abs(2 * fit.x + fit.width - width), 1);
      EXPECT_LE(std::abs(2 * fit.y + fit.height - height), 1);
      const double aspect = static_cast<double>(fit.width) / fit.height;
      EXPECT_NEAR(aspect, 4.0 / 3.0, 4.0 / 3.0 * 0.02 + 1.0 / fit.height);
      // Either it fills the area one way, or its lines are whole multiples.
      const bool fills = fit.width >= width - 1 || fit.height == height;
      const bool whole_lines = fit.height % 350 == 0;
      EXPECT_TRUE(fills || whole_lines);
      if (std::min(height, width * 3 / 4) >= 700) {
        EXPECT_TRUE(whole_lines);
        // Sharpness costs no more than one step of scale: the next multiple would not fit.
        EXPECT_TRUE(fit.height + 350 > height || ((fit.height + 350) * 4 + 1) / 3 > width);
      }
    }
  }
}

TEST(FitPictureTest, AnEmptyAreaGetsNothing) {
  EXPECT_EQ(FitPicture(0, 0), PictureRect{});
  EXPECT_EQ(FitPicture(640, 0), PictureRect{});
  EXPECT_EQ(FitPicture(-5, 480), PictureRect{});
}

}  // namespace
}  // namespace console
