#include "console/picture_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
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

// Every device places the picture through this one fit: one table for all.
TEST(FitPicture, TheLargestCentred4To3AreaForEveryDevicesAreas) {
  struct Case {
    int width, height;
    FitSnap snap;
    PixelRect fit;
  };
  const Case cases[] = {
      // Windows and screens.
      {640, 480, FitSnap::Free, {0, 0, 640, 480}},      // exactly 4:3: the whole area, no column lost
      {933, 700, FitSnap::Free, {0, 0, 933, 700}},      // the window Alt+Enter gives: exactly twice the height
      {1280, 1024, FitSnap::Free, {0, 32, 1280, 960}},  // a 5:4 screen: as wide as it is, centred down
      {1366, 768, FitSnap::Free, {171, 0, 1024, 768}},
      {1920, 1080, FitSnap::Free, {240, 0, 1440, 1080}},  // full HD: as tall as it is, centred across
      {3840, 2160, FitSnap::Free, {480, 0, 2880, 2160}},
      {320, 200, FitSnap::Free, {26, 0, 267, 200}},     // a very small window
      {400, 1000, FitSnap::Free, {0, 350, 400, 300}},   // tall and narrow: centred down
      {3000, 500, FitSnap::Free, {1166, 0, 667, 500}},  // wide and low
      {302, 1000, FitSnap::Free, {0, 386, 302, 227}},   // a side rounded to the nearest pixel, not down
      // The hack's windows: the settings dialog's preview, a tall one.
      {160, 120, FitSnap::Free, {0, 0, 160, 120}},
      {300, 400, FitSnap::Free, {0, 87, 300, 225}},
      // A terminal's text area in pixels: whole multiples of 640x480 where one fits.
      {720, 500, FitSnap::WholeMultiples, {40, 10, 640, 480}},       // 80x25 cells of 9x20
      {1800, 1200, FitSnap::WholeMultiples, {260, 120, 1280, 960}},  // 200x60 cells of 9x20: twice
      {4000, 1000, FitSnap::WholeMultiples, {1360, 20, 1280, 960}},  // wide: the height decides
      {600, 400, FitSnap::WholeMultiples, {33, 0, 533, 400}},        // too small for 640x480: as it is
      // The least and nothing.
      {1, 1, FitSnap::Free, {0, 0, 1, 1}},
      {0, 0, FitSnap::Free, {}},
      {640, 0, FitSnap::WholeMultiples, {}},
      {-5, 480, FitSnap::Free, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPicture(c.width, c.height, c.snap), c.fit) << c.width << "x" << c.height;
  }
}

TEST(FitPicture, EveryAreaGetsACentred4To3PictureFillingItOneWay) {
  for (int width = 40; width <= 4000; width += 37) {
    for (int height = 30; height <= 2400; height += 29) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      const PixelRect fit = FitPicture(width, height);
      ASSERT_GT(fit.width, 0);
      ASSERT_GT(fit.height, 0);
      EXPECT_GE(fit.x, 0);
      EXPECT_GE(fit.y, 0);
      EXPECT_LE(std::abs(2 * fit.x + fit.width - width), 1);
      EXPECT_LE(std::abs(2 * fit.y + fit.height - height), 1);
      EXPECT_NEAR(static_cast<double>(fit.width) / fit.height, 4.0 / 3.0, 4.0 / 3.0 * 0.02 + 1.0 / fit.height);
      EXPECT_TRUE(fit.width == width || fit.height == height);
    }
  }
}

// Where pixels merge, the brighter wins whichever comes first, the same in
// every form of the scaler: colours, palette indices, and lit pixels alone.
TEST(PictureScaleTest, TheBrighterWinsInEveryFormWhicheverComesFirst) {
  const PictureScale colours = MakePictureScale(160, 120);  // four columns and about three rows a target pixel
  const PictureScale indices = MakePictureScale(160, 120, ScaleEdges::Nearest);
  for (const auto& [first, second] : {std::pair<std::uint8_t, std::uint8_t>{8, 14}, {14, 8}, {1, 4}, {4, 1}}) {
    Picture picture = Blank();
    picture[1] = first;
    picture[kScreenWidth + 2] = second;
    const std::uint8_t brighter = Brightness(first) > Brightness(second) ? first : second;
    EXPECT_EQ(At(ScalePicture(colours, picture), colours, 0, 0), kPalette[brighter]);
    std::vector<std::uint8_t> shrunk(160 * 120);
    ScalePicture(indices, picture, {0, 0, 160, 120}, shrunk);
    EXPECT_EQ(shrunk[0], brighter);
    std::vector<TargetPixel> lit;
    const std::uint32_t pixels[] = {PackLitPixel(1, 0, first), PackLitPixel(2, 1, second)};
    ScaleLitPixels(indices, pixels, lit);
    EXPECT_EQ(lit, (std::vector<TargetPixel>{{0, 0, brighter}}));
  }
}

// The lit pixels alone scale to what the whole picture scales to, enlarged or shrunk.
TEST(PictureScaleTest, LitPixelsAloneScaleAsTheWholePictureDoes) {
  std::mt19937 random(5);
  Picture picture = Blank();
  std::vector<std::uint32_t> lit;
  for (int i = 0; i < 300; ++i) {
    const int x = static_cast<int>(random() % kScreenWidth);
    const int y = static_cast<int>(random() % kScreenHeight);
    picture[static_cast<std::size_t>(y * kScreenWidth + x)] = static_cast<std::uint8_t>(1 + random() % 15);
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t colour = picture[static_cast<std::size_t>(y * kScreenWidth + x)];
      if (colour != 0) lit.push_back(PackLitPixel(x, y, colour));
    }
  }
  for (const auto& [width, height] :
       {std::pair{1280, 960}, {933, 700}, {160, 120}, {640, 350}, {800, 250}, {7, 5}, {1, 1}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const PictureScale scale = MakePictureScale(width, height, ScaleEdges::Nearest);
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(width) * height);
    ScalePicture(scale, picture, {0, 0, width, height}, whole);
    std::vector<std::uint8_t> from_lit(whole.size(), 0);
    std::vector<TargetPixel> targets;
    ScaleLitPixels(scale, lit, targets);
    ASSERT_TRUE(std::ranges::is_sorted(targets, {}, [](const TargetPixel& p) { return std::pair(p.y, p.x); }));
    for (const TargetPixel& p : targets) from_lit[static_cast<std::size_t>(p.y) * width + p.x] = p.colour;
    EXPECT_EQ(from_lit, whole);
  }
}

// A buffer of the area alone gets what a buffer of the whole target gets there.
TEST(PictureScaleTest, AnAreaAloneScalesAsItDoesWithinTheWhole) {
  const Picture picture = Checkerboard();
  // Areas that start and end anywhere within a picture pixel's columns (two wide at 1280, three at 1920).
  for (const auto& [width, height] : {std::pair{1280, 960}, {1920, 1080}, {1000, 750}, {160, 120}}) {
    const PictureScale scale = MakePictureScale(width, height);
    const std::vector<Rgb> whole = ScalePicture(scale, picture);
    for (const PixelRect area : {PixelRect{width / 3, height / 4, width / 5, 7}, PixelRect{width / 3 + 1, 5, 1, 3},
                                 PixelRect{width / 3 + 2, 9, 4, 2}, PixelRect{width - 5, height - 3, 5, 3}}) {
      std::vector<Rgb> alone(static_cast<std::size_t>(area.width) * area.height);
      ScalePicture(scale, picture, area, alone, ScaledInto::Area);
      for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
          ASSERT_EQ(alone[static_cast<std::size_t>(y * area.width + x)], At(whole, scale, area.x + x, area.y + y))
              << width << "x" << height << ", the area at " << area.x << "," << area.y;
        }
      }
    }
  }
}

// Scaled straight into 32-bit pixels, a picture of every colour gives, pixel
// for pixel, its scaled colours packed, in either byte order, with an alpha
// byte or without; a shrinking scale draws nothing.
TEST(PictureScaleTest, WordsAreTheScaledColoursAsPixels) {
  Picture picture = Blank();
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>((i * 7 + i / 640 * 3) % 16);
  struct Order {
    int red, green, blue;
    std::uint32_t opaque;
  };
  for (const Order order : {Order{16, 8, 0, 0xFF000000}, Order{8, 16, 24, 0}}) {
    const auto pack = [order](Rgb c) {
      return std::uint32_t{c.r} << order.red | std::uint32_t{c.g} << order.green | std::uint32_t{c.b} << order.blue |
             order.opaque;
    };
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = pack(kPalette[i]);
    for (const auto& [width, height] : {std::pair{1280, 960}, {1000, 760}, {933, 700}, {640, 350}, {320, 200}}) {
      const PictureScale scale = MakePictureScale(width, height);
      const std::vector<Rgb> whole = ScalePicture(scale, picture);
      // A wide area, scaled by lines, and a star's few columns, pixel by pixel.
      for (const PixelRect area : {PixelRect{width / 3, height / 4, width / 2, height / 3},
                                   PixelRect{width / 3 + 1, height / 4 + 1, 3, height / 3}}) {
        std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * height, 0x12345678);
        std::vector<std::uint32_t> lines;
        ScaleIntoWords(scale, picture, area, {words.data(), static_cast<std::size_t>(width)}, colours, lines);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const bool inside = EnlargesOnly(scale) && x >= area.x && x < area.x + area.width && y >= area.y &&
                                y < area.y + area.height;
            ASSERT_EQ(words[static_cast<std::size_t>(y * width + x)],
                      inside ? pack(At(whole, scale, x, y)) : 0x12345678)
                << width << "x" << height << " at " << x << "," << y << ", the area " << area.width << " wide";
          }
        }
      }
    }
  }
}

// An area's lines, each row of them shown as many times as the rows say,
// are the area as ScalePicture gives it, whether made from the picture or
// from its lit pixels; enlarged upright, a picture row is scaled along once
// however many target rows show it.
TEST(PictureScaleTest, AnAreasLinesShowWhatScalingTheAreaGives) {
  Picture picture = Checkerboard();
  for (std::size_t i = 0; i < picture.size(); i += 7) picture[i] = static_cast<std::uint8_t>(i % 16);
  std::vector<std::uint32_t> lit;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t colour = picture[static_cast<std::size_t>(y * kScreenWidth + x)];
      if (colour != 0) lit.push_back(PackLitPixel(x, y, colour));
    }
  }
  LitRows lit_rows;
  IndexLitRows(lit, kScreenHeight, lit_rows);
  const auto shown = [](const ScaledLines& lines) {
    std::vector<std::uint8_t> rows;
    for (const RepeatedLine& run : lines.rows) {
      const auto line = lines.pixels.begin() + static_cast<std::ptrdiff_t>(run.line) * lines.width;
      for (std::uint32_t k = 0; k < run.count; ++k) rows.insert(rows.end(), line, line + lines.width);
    }
    return rows;
  };
  struct Case {
    int width, height;
    PixelRect area;
  };
  for (const Case& c :
       {Case{1280, 960, {101, 37, 9, 30}}, Case{933, 700, {0, 0, 933, 700}}, Case{1280, 480, {1270, 470, 40, 40}},
        Case{320, 700, {5, 3, 17, 11}}, Case{1280, 175, {30, 20, 50, 9}}, Case{160, 120, {10, 10, 30, 20}}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const PictureScale scale = MakePictureScale(c.width, c.height, ScaleEdges::Nearest);
    const PixelRect area = {c.area.x, c.area.y, std::min(c.area.width, c.width - c.area.x),
                            std::min(c.area.height, c.height - c.area.y)};
    std::vector<std::uint8_t> alone(static_cast<std::size_t>(area.width) * area.height);
    ScalePicture(scale, picture, area, alone, ScaledInto::Area);
    ScaledLines lines;
    ScaleAreaLines(scale, picture, c.area, lines);
    ASSERT_EQ(lines.width, area.width);
    EXPECT_EQ(shown(lines), alone);
    ScaledLines from_lit;
    ScaleAreaLines(scale, lit_rows, c.area, from_lit);
    EXPECT_EQ(from_lit.rows.size(), lines.rows.size());
    EXPECT_EQ(shown(from_lit), alone) << "from the lit pixels";
    if (c.height >= kScreenHeight) {
      const int picture_rows = scale.rows[static_cast<std::size_t>(area.y + area.height - 1)].first -
                               scale.rows[static_cast<std::size_t>(area.y)].first + 1;
      EXPECT_EQ(lines.rows.size(), static_cast<std::size_t>(picture_rows));
    }
  }
}

TEST(PictureScaleTest, NoStarIsLostInThePreview) {
  Picture picture = Blank();
  // A lone dark-grey star in each 4x3 block's last pixel: the block's other pixels are black.
  for (int y = 2; y < kScreenHeight; y += 35) {
    for (int x = 3; x < kScreenWidth; x += 40) picture[static_cast<std::size_t>(y) * kScreenWidth + x] = 8;
  }
  const PictureScale scale = MakePictureScale(160, 120, ScaleEdges::Nearest);
  ASSERT_TRUE(ShrinksOnly(scale));
  std::vector<std::uint8_t> shrunk(160 * 120);
  ScalePicture(scale, picture, {0, 0, 160, 120}, shrunk);
  EXPECT_EQ(std::count(shrunk.begin(), shrunk.end(), 8), 10 * 16);
  EXPECT_FALSE(ShrinksOnly(MakePictureScale(640, 480)));
  EXPECT_FALSE(ShrinksOnly(MakePictureScale(0, 0)));
}

TEST(JoinAreas, AreasOnTheSameRowsJoinWhenTheyOverlapTouchOrLieWithinTheGap) {
  std::vector<PixelRect> areas = {{10, 5, 2, 1}, {0, 0, 3, 1}, {11, 5, 4, 1}, {20, 5, 1, 1},
                                  {3, 0, 2, 1},  {0, 0, 0, 1}, {0, 1, 3, 2}};
  JoinAreas(areas, 0);
  EXPECT_EQ(areas, (std::vector<PixelRect>{{0, 0, 5, 1}, {0, 1, 3, 2}, {10, 5, 5, 1}, {20, 5, 1, 1}}));
  JoinAreas(areas, 5);
  EXPECT_EQ(areas, (std::vector<PixelRect>{{0, 0, 5, 1}, {0, 1, 3, 2}, {10, 5, 11, 1}}));
}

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

TEST(MergeNearbyAreas, MergesWhereOneRequestCostsFewPixelsMore) {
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
    MergeNearbyAreas(areas, 64);
    EXPECT_EQ(areas, c.merged);
  }
}

TEST(MergeNearbyAreas, AStarMovingDownIsOneRequestOnALargeScreen) {
  const PictureScale scale = MakePictureScale(1440, 1080);
  for (const int step : {1, 2, 4, 6}) {  // the layers' steps a frame
    std::vector<PixelRect> areas = {ScaledArea(scale, {200, 100, 1, 1}), ScaledArea(scale, {200, 100 + step, 1, 1})};
    const std::vector<PixelRect> given = areas;
    MergeNearbyAreas(areas, 64);
    EXPECT_EQ(areas.size(), 1u) << "a step of " << step << " rows";
    ExpectCoveredWithinSlack(given, areas, 64);
  }
}

TEST(MergeNearbyAreas, LosesNoPixelInAnyOrder) {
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
    if (frame % 2 == 1) std::shuffle(areas.begin(), areas.end(), random);  // out of row order
    const std::vector<PixelRect> given = areas;
    MergeNearbyAreas(areas, 64);
    ExpectCoveredWithinSlack(given, areas, 64);
    EXPECT_LE(areas.size(), given.size() * 6 / 10) << "a star's two places, mostly one area";
    EXPECT_TRUE(
        std::is_sorted(areas.begin(), areas.end(), [](const PixelRect& a, const PixelRect& b) { return a.y < b.y; }));
  }
}

// The areas as a look at every kept area would merge them: each, by top row,
// into the oldest kept area that takes it within the slack.
std::vector<PixelRect> MergedByALookAtAll(std::vector<PixelRect> areas, int slack) {
  std::stable_sort(areas.begin(), areas.end(),
                   [](const PixelRect& a, const PixelRect& b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); });
  std::vector<PixelRect> kept;
  for (const PixelRect& area : areas) {
    bool merged = false;
    for (PixelRect& other : kept) {
      const int left = std::min(other.x, area.x);
      const int top = std::min(other.y, area.y);
      const int right = std::max(other.x + other.width, area.x + area.width);
      const int bottom = std::max(other.y + other.height, area.y + area.height);
      if (static_cast<long long>(right - left) * (bottom - top) <=
          static_cast<long long>(other.width) * other.height + static_cast<long long>(area.width) * area.height +
              slack) {
        other = {left, top, right - left, bottom - top};
        merged = true;
        break;
      }
    }
    if (!merged) kept.push_back(area);
  }
  return kept;
}

TEST(MergeNearbyAreas, MergesAsALookAtEveryKeptAreaWould) {
  std::mt19937 random(5);
  for (const auto& [width, slack] : {std::pair{1280, 96}, {1920, 64}, {320, 8}, {1280, 0}}) {
    SCOPED_TRACE(testing::Message() << width << " wide, a slack of " << slack);
    std::uniform_int_distribution<int> column(0, width - 3);
    std::uniform_int_distribution<int> row(0, 900);
    for (int frame = 0; frame < 20; ++frame) {
      std::vector<PixelRect> areas;
      for (int star = 0; star < 60; ++star) {  // stars moving down, some side by side, a few wide areas
        const int x = column(random);
        const int y = row(random);
        areas.push_back({x, y, 2, 3});
        areas.push_back({x, y + 2 + star % 9, 2, 3});
        if (star % 10 == 0) areas.push_back({std::min(x + 5, width - 2), y, 2, 3});
        if (star % 25 == 0) areas.push_back({0, y + 1, width, 1});
      }
      std::vector<PixelRect> merged = areas;
      MergeNearbyAreas(merged, slack);
      EXPECT_EQ(merged, MergedByALookAtAll(areas, slack)) << "frame " << frame;
    }
  }
}

TEST(PictureScaleTest, TargetsOfASourcePixelAreThoseWhoseSpansHoldIt) {
  // Against the spans themselves, for both picture sides and targets from one
  // pixel to over three times as many as the source.
  for (const int source : {kScreenWidth, kScreenHeight}) {
    for (int target = 1; target <= 2100; ++target) {
      std::vector<SourceSpan> holding(static_cast<std::size_t>(source), SourceSpan{-1, -1});
      for (int t = 0; t < target; ++t) {
        const SourceSpan span = SourceSpanOf(t, target, source);
        for (int s = span.first; s < span.end && s < source; ++s) {
          SourceSpan& targets = holding[static_cast<std::size_t>(s)];
          if (targets.first < 0) targets.first = t;
          ASSERT_TRUE(targets.end < 0 || targets.end == t) << "the targets holding a pixel are a run";
          targets.end = t + 1;
        }
      }
      for (int s = 0; s < source; ++s) {
        const SourceSpan want = holding[static_cast<std::size_t>(s)];
        const SourceSpan got = source == kScreenWidth ? TargetsOfSource(s, target, kScreenWidth)
                                                      : TargetsOfSource(s, target, kScreenHeight);
        ASSERT_EQ(got.first, want.first) << "source " << source << " target " << target << " pixel " << s;
        ASSERT_EQ(got.end, want.end) << "source " << source << " target " << target << " pixel " << s;
      }
    }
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
