#include "console/hack/changed_areas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "console/adapter.h"
#include "console/picture_scale.h"

namespace console {
namespace {

long long Pixels(const std::vector<PixelRect>& areas) {
  long long total = 0;
  for (const PixelRect& r : areas) total += static_cast<long long>(r.width) * r.height;
  return total;
}

bool Inside(const PixelRect& inner, const PixelRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Every area given lies whole in one area kept, and each merge cost at most `slack` more pixels.
void ExpectCoveredWithinSlack(const std::vector<PixelRect>& given, const std::vector<PixelRect>& kept, int slack) {
  for (const PixelRect& area : given) {
    bool covered = false;
    for (const PixelRect& k : kept) covered = covered || Inside(area, k);
    EXPECT_TRUE(covered) << "area at " << area.x << "," << area.y << " lost";
  }
  const auto merges = static_cast<long long>(given.size() - kept.size());
  EXPECT_LE(Pixels(kept), Pixels(given) + slack * merges);
}

TEST(MergeCloseAreas, MergesWhereOneRequestCostsFewPixelsMore) {
  struct Case {
    const char* what;
    std::vector<PixelRect> areas;
    std::vector<PixelRect> merged;
  };
  const Case cases[] = {
      {"a star's old and new place, a few rows apart", {{100, 10, 4, 5}, {100, 20, 4, 5}}, {{100, 10, 4, 15}}},
      {"the same, too far apart", {{100, 10, 4, 5}, {100, 40, 4, 5}}, {{100, 10, 4, 5}, {100, 40, 4, 5}}},
      {"side by side on the same rows", {{100, 10, 4, 5}, {110, 10, 4, 5}}, {{100, 10, 14, 5}}},
      {"the same area twice (a shrunk picture's rows)", {{7, 3, 1, 1}, {7, 3, 1, 1}}, {{7, 3, 1, 1}}},
      {"overlapping rows of an enlarged star", {{50, 30, 5, 4}, {50, 33, 5, 4}}, {{50, 30, 5, 7}}},
      {"a wide area far above does not hold back a close pair",
       {{0, 0, 1000, 2}, {300, 40, 4, 5}, {300, 48, 4, 5}},
       {{0, 0, 1000, 2}, {300, 40, 4, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PixelRect> areas = c.areas;
    MergeCloseAreas(areas, 64);
    EXPECT_EQ(areas, c.merged);
  }
}

TEST(MergeCloseAreas, AStarMovingDownIsOneRequestOnALargeScreen) {
  const PictureScale scale = MakePictureScale(1440, 1080);
  for (const int step : {1, 2, 4, 6}) {  // the layers' steps a frame
    std::vector<PixelRect> areas = {ScaledArea(scale, {200, 100, 1, 1}), ScaledArea(scale, {200, 100 + step, 1, 1})};
    const std::vector<PixelRect> given = areas;
    MergeCloseAreas(areas, 64);
    EXPECT_EQ(areas.size(), 1u) << "a step of " << step << " rows";
    ExpectCoveredWithinSlack(given, areas, 64);
  }
}

TEST(MergeCloseAreas, LosesNoPixelInAnyOrder) {
  const PictureScale scale = MakePictureScale(1440, 1080);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> column(0, 639);
  std::uniform_int_distribution<int> row(0, 343);
  for (int frame = 0; frame < 50; ++frame) {
    std::vector<PixelRect> areas;
    for (int star = 0; star < 100; ++star) {
      const int x = column(random);
      const int y = row(random);
      areas.push_back(ScaledArea(scale, {x, y, 1, 1}));
      areas.push_back(ScaledArea(scale, {x, y + 1 + star % 6, 1, 1}));
    }
    if (frame % 2 == 1) std::shuffle(areas.begin(), areas.end(), random);  // out of row order: merged less
    const std::vector<PixelRect> given = areas;
    MergeCloseAreas(areas, 64);
    ExpectCoveredWithinSlack(given, areas, 64);
    if (frame % 2 == 0) {
      EXPECT_LE(areas.size(), given.size() * 6 / 10) << "a star's two places, mostly one area";
    }
  }
}

// Whether the scaler draws the area all black, as colours and as palette indices.
bool ScalesToBlack(const PictureScale& scale, const std::vector<std::uint8_t>& picture, PixelRect area) {
  const auto pixels = static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height);
  if (ShrinksOnly(scale)) {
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
      const PixelRect area = ScaledArea(scale, {column(random), row(random), 1 + i % 3, 1 + i % 2});
      const bool black = ScalesToBlack(scale, picture, area);
      ASSERT_EQ(ReadsOnlyBlack(scale, picture, area), black)
          << width << "x" << height << " at " << area.x << "," << area.y;
      dark += black ? 1 : 0;
    }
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
