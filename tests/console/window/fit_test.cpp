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
      {640, 480, {0, 0, 640, 480}},  // exactly 4:3: the whole area, no column lost
      {800, 600, {0, 0, 800, 600}},
      {933, 700, {0, 0, 933, 700}},      // the window Alt+Enter gives: exactly twice the height
      {1280, 960, {0, 0, 1280, 960}},    // the whole screen
      {1280, 1024, {0, 32, 1280, 960}},  // a 5:4 screen: as wide as it is, centred down
      {1366, 768, {171, 0, 1024, 768}},
      {1920, 1080, {240, 0, 1440, 1080}},  // full HD: as tall as it is, centred across
      {2560, 1440, {320, 0, 1920, 1440}},
      {3840, 2160, {480, 0, 2880, 2160}},
      {320, 200, {26, 0, 267, 200}},     // a very small window: the largest 4:3 that fits
      {400, 1000, {0, 350, 400, 300}},   // tall and narrow: as wide as the window, centred down
      {3000, 500, {1166, 0, 667, 500}},  // wide and low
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
      // The largest 4:3 area: it fills the area one way.
      EXPECT_TRUE(fit.width >= width - 1 || fit.height == height);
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
