/*
 * Checks the picture that PictureStage updates from show to show against the one RenderPicture
 * draws from scratch. Each case is a list of steps, small functions that change an Adapter, with
 * one show after each step. The same stage must serve a whole case, because its changed runs are
 * relative to its previous show. The later tests cover how those runs become rectangles on a
 * scaled device and how the first differing byte of two rows is found.
 */
#include "console/shown_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/picture.h"
#include "console/picture_scale.h"

namespace console {
namespace {

using Step = std::function<void(Adapter&)>;
// Only builds the step; the drawing happens when the step is called with an adapter. Arguments are
// captured by value so that the step can outlive this call.
Step Pixel(int x, int y, int colour) {
  return [=](Adapter& a) { SetPixel(a, x, y, colour); };
}
Step Rect(int x1, int y1, int x2, int y2, int colour) {
  return [=](Adapter& a) { FillRect(a, x1, y1, x2, y2, colour); };
}
Step Text(int row, int column, std::string text, int foreground = 15, int background = 1) {
  return [=](Adapter& a) {
    // The mode is read when the step runs, not when it is built, so one kind of text step serves
    // both modes. A background is passed in text mode only.
    SetColors(a, foreground, a.mode == DisplayMode::Text ? std::optional<int>(background) : std::nullopt);
    Locate(a, row, column);
    WriteText(a, text);
  };
}
Step Pages(int draw, int show) {
  return [=](Adapter& a) { SetGraphicsPages(a, draw, show); };
}
Step Clear() {
  return [](Adapter& a) { ClearScreen(a); };
}
Step TextMode() {
  return [](Adapter& a) { SetTextMode(a); };
}
// A star-field frame: the hidden page cleared, stars drawn, and flipped to.
Step StarFrame(int seed) {
  return [=](Adapter& a) {
    // Pages 0 and 1 take turns: the frame is drawn on the page not shown, then the two swap roles.
    // The next frame therefore draws over the page from two frames back.
    const int hidden = 1 - a.show_page;
    SetGraphicsPages(a, hidden, a.show_page);
    FillRect(a, 0, 0, 639, 349, 0);
    // Colours run from 7 to 15, so no star is black, and the first 100 columns are all different,
    // so no two stars coincide. Another seed shifts the field, while the same seed draws an
    // identical frame.
    for (int i = 0; i < 100; ++i) SetPixel(a, (i * 89 + seed * 7) % 640, (i * 37 + seed * 3) % 350, 7 + i % 9);
    SetGraphicsPages(a, 1 - hidden, hidden);
  };
}

// Points all over the page, more than a star field plots.
Step ManyPoints(int count) {
  return [=](Adapter& a) {
    // The positions repeat only after 22400 points, the least common multiple of 640 and 350, so
    // 20000 points light 20000 different pixels.
    for (int i = 0; i < count; ++i) SetPixel(a, (i * 7) % 640, (i * 13) % 350, 1 + i % 15);
  };
}

// Where two pictures differ, none of it outside the runs.
::testing::AssertionResult RunsCoverTheChanges(const std::vector<std::uint8_t>& before,
                                               const std::vector<std::uint8_t>& after, const ShownPicture& shown) {
  // Marks each pixel that lies in a run, so the comparison at the end needs one lookup per pixel.
  std::vector<bool> covered(kPagePixels, false);
  const PixelRun* previous = nullptr;
  for (const PixelRun& run : shown.changed) {
    // Has to come before the marking below, which would otherwise write outside the row or the
    // vector.
    if (run.first > run.last || run.first < 0 || run.last >= kScreenWidth || run.y < 0 || run.y >= kScreenHeight) {
      return ::testing::AssertionFailure() << "a run off the picture: row " << run.y;
    }
    // Runs must go down the rows and from left to right within a row. Two runs no more than the
    // join gap apart should have been one, and an overlap gives a difference that fails the same
    // test.
    if (previous != nullptr &&
        (run.y < previous->y || (run.y == previous->y && run.first - previous->last <= kChangeJoinGap))) {
      return ::testing::AssertionFailure() << "runs out of order or not joined at row " << run.y;
    }
    for (int x = run.first; x <= run.last; ++x) covered[static_cast<std::size_t>(run.y * kScreenWidth + x)] = true;
    previous = &run;
  }
  for (std::size_t i = 0; i < kPagePixels; ++i) {
    // Works one way only: a run may hold unchanged pixels, as it does when it bridges a small gap,
    // but no change may lie outside the runs.
    if (before[i] != after[i] && !covered[i]) {
      return ::testing::AssertionFailure()
             << "pixel " << i % kScreenWidth << "," << i / kScreenWidth << " changed outside the runs";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult BlackOutsideTheLitSpans(const ShownPicture& shown) {
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const auto row = static_cast<std::size_t>(y);
      // A row whose left end is greater than its right end has no inside at all, so its pixels
      // must all be black. Black pixels inside a span are allowed.
      const bool inside =
          y >= shown.lit->top && y <= shown.lit->bottom && x >= shown.lit->left[row] && x <= shown.lit->right[row];
      if (!inside && shown.pixels[static_cast<std::size_t>(y * kScreenWidth + x)] != 0) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " lit outside the spans";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Every lit pixel of the picture, in reading order.
void ExpectTheLitPixelsOf(const std::vector<std::uint8_t>& whole, const ShownPicture& shown) {
  std::vector<std::uint32_t> lit;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t colour = whole[static_cast<std::size_t>(y * kScreenWidth + x)];
      if (colour != 0) lit.push_back(PackLitPixel(x, y, colour));
    }
  }
  // Comparing whole lists also catches a pixel listed twice, a stale one that has since gone
  // black, and a wrong order.
  EXPECT_EQ(std::vector<std::uint32_t>(shown.lit_pixels.begin(), shown.lit_pixels.end()), lit);
}

struct StageCase {
  const char* what;
  std::vector<Step> steps;
};

// After any mix of steps, the picture prepared with the least work (cells
// drawn where they changed, pages compared within their spans) is the picture
// drawn whole, and its runs hold every change since the show before.
TEST(PictureStage, ThePreparedPictureIsTheWholePictureAndItsRunsHoldEveryChange) {
  // The cases aim at moments where remembered state could go stale: mode changes, page flips, lit
  // pixels painted black, and more points than a page's list can hold.
  const StageCase cases[] = {
      {"text, some of it written over",
       {Text(1, 1, "hello"), Text(1, 3, "y"), Text(25, 75, "bottom"), Clear(), Text(12, 40, "x", 14, 4)}},
      {"the same text again changes nothing", {Text(5, 5, "same"), Text(5, 5, "same")}},
      {"graphics after text, then text again",
       {Text(2, 2, "notice"), Pages(1, 0), StarFrame(1), StarFrame(2), TextMode(), Text(3, 3, "back")}},
      {"star frames, one after another", {Pages(1, 0), StarFrame(1), StarFrame(2), StarFrame(3), StarFrame(3)}},
      {"drawing on the shown page, black over lit",
       {Pages(0, 0), Rect(10, 10, 200, 40, 4), Rect(50, 20, 60, 30, 0), Pixel(639, 349, 15), Rect(0, 0, 639, 349, 0)}},
      {"changes a few pixels apart join, far apart stay two",
       {Pages(0, 0), Pixel(100, 5, 15), Pixel(104, 5, 15), Pixel(400, 5, 15), Pixel(100, 5, 0)}},
      {"text in graphics", {Pages(0, 0), Text(1, 1, "Hi"), Text(25, 80, "x"), Clear()}},
      {"a flip to a page drawn earlier", {Pages(1, 0), Rect(0, 0, 20, 20, 9), Pages(0, 1), Pages(1, 0), Pages(0, 1)}},
      {"points plotted twice, recoloured, black again, partly blackened",
       {Pages(0, 0), Pixel(5, 5, 15), Pixel(5, 5, 15), Pixel(5, 5, 9), Pixel(9, 5, 12), Pixel(9, 5, 0),
        Rect(0, 0, 6, 10, 0), Pixel(600, 300, 14), Pixel(3, 300, 7)}},
      {"a glyph over stars, then stars again",
       {Pages(1, 0), StarFrame(1), Pixel(10, 10, 15), Text(1, 2, "\xF9"), Pixel(11, 11, 7), StarFrame(2)}},
      {"more points than a page of points holds",
       {Pages(0, 0), ManyPoints(20000), Pixel(1, 1, 15), Rect(0, 0, 639, 349, 0), Pixel(2, 2, 15)}},
      {"a page filled, then black with a few stars, then filled again",
       {Pages(0, 0), Rect(0, 0, 639, 349, 5), Rect(0, 0, 639, 349, 0), Pixel(5, 5, 15), Pixel(6, 5, 14),
        Rect(0, 0, 639, 349, 0), Rect(0, 0, 639, 349, 3)}},
  };
  // Also for a device that shows a star field from its lit pixels (with the
  // changed runs, or without) and asks for the whole picture only now and then.
  for (const PictureParts mostly : {PictureParts::Whole, PictureParts::LitPixelsAndRuns, PictureParts::LitPixels}) {
    for (const StageCase& test : cases) {
      SCOPED_TRACE(std::string(test.what) + ", parts " + std::to_string(static_cast<int>(mostly)) +
                   " and the whole picture every third show");
      // Adapter and stage are new for each case and each choice of parts, so nothing carries over
      // from an earlier case.
      Adapter adapter;
      PictureStage stage;
      std::vector<std::uint8_t> before(kPagePixels, 0);  // the first show is compared with black
      for (std::size_t step = 0; step < test.steps.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        test.steps[step](adapter);
        // Steps 3, 6 and so on ask for the whole picture. The stage must then deliver full pixels
        // even though the shows just before may have given only lit ones.
        const PictureParts parts = step % 3 == 2 ? PictureParts::Whole : mostly;
        const ShownPicture& shown = stage.Prepare(adapter, parts);
        std::vector<std::uint8_t> whole;
        // The reference picture is drawn anew from the adapter, independent of anything the stage
        // remembers.
        RenderPicture(adapter, whole);
        ASSERT_EQ(shown.mode, adapter.mode);
        // The list is checked whenever the stage offers it, also when the whole picture was asked
        // for.
        if (shown.lit_pixels_known) ExpectTheLitPixelsOf(whole, shown);
        // If the lit pixels are not known, this branch is skipped and full pixels are expected,
        // even though fewer parts were requested.
        if (parts != PictureParts::Whole && shown.lit_pixels_known) {
          EXPECT_TRUE(shown.pixels.empty());
          if (parts == PictureParts::LitPixels) {
            EXPECT_TRUE(shown.changed.empty());
          } else {
            ASSERT_TRUE(RunsCoverTheChanges(before, whole, shown));
          }
          // Must be updated before moving on, since the next show's runs are measured from this
          // picture, including when this show gave no runs.
          before = whole;
          continue;
        }
        ASSERT_EQ(std::vector<std::uint8_t>(shown.pixels.begin(), shown.pixels.end()), whole);
        ASSERT_TRUE(RunsCoverTheChanges(before, whole, shown));
        ASSERT_TRUE(BlackOutsideTheLitSpans(shown));
        // The text is looked at only in text mode.
        if (adapter.mode == DisplayMode::Text) {
          EXPECT_EQ(*shown.text, adapter.text);
        }
        before = whole;
      }
    }
  }
}

TEST(PictureStage, AShowWithNothingNewHasNoRunsAndAFewPixelsFewRuns) {
  Adapter adapter;
  PictureStage stage;
  SetGraphicsPages(adapter, 0, 0);
  // The first show sets the baseline, so the second one has nothing to report.
  stage.Prepare(adapter);
  EXPECT_TRUE(stage.Prepare(adapter).changed.empty());
  SetPixel(adapter, 100, 5, 15);
  SetPixel(adapter, 104, 5, 15);  // four apart: one run
  SetPixel(adapter, 300, 5, 15);
  SetPixel(adapter, 7, 200, 8);
  // The points come back by row, then by column. A run is written as row, first column, last
  // column, so columns 100 and 104 become {5, 100, 104}.
  const ShownPicture& shown = stage.Prepare(adapter);
  EXPECT_EQ(std::vector<PixelRun>(shown.changed.begin(), shown.changed.end()),
            (std::vector<PixelRun>{{5, 100, 104}, {5, 300, 300}, {200, 7, 7}}));
  // A text cell that changed is one run on each of its 14 rows.
  SetTextMode(adapter);
  // Takes in the change of mode first, so that the next show reports the letter alone.
  stage.Prepare(adapter);
  Locate(adapter, 2, 3);
  WriteText(adapter, "a");
  EXPECT_EQ(stage.Prepare(adapter).changed.size(), static_cast<std::size_t>(kCellHeight));
}

TEST(ScaledChangedAreas, EachRunsTargetAreaInOrderAndNoMoreThanAsked) {
  const PictureScale doubled = MakePictureScale(2 * kScreenWidth, 2 * kScreenHeight);
  // A run doubles in both directions: row 10, columns 5 to 6, becomes x 10, y 20, 4 wide and 2
  // high.
  const std::vector<PixelRun> runs = {{0, 0, 639}, {10, 5, 6}, {10, 90, 90}, {349, 3, 3}};
  std::vector<PixelRect> areas;
  // A limit equal to the number of runs is still accepted; one less is refused below.
  ASSERT_TRUE(ScaledChangedAreas(doubled, runs, runs.size(), areas));
  EXPECT_EQ(areas, (std::vector<PixelRect>{{0, 0, 1280, 2}, {10, 20, 4, 2}, {180, 20, 2, 2}, {6, 698, 2, 2}}));
  // More than asked for: the picture is better drawn whole.
  EXPECT_FALSE(ScaledChangedAreas(doubled, runs, runs.size() - 1, areas));
  // The vector is reused, so this also shows that earlier results do not remain in it.
  EXPECT_TRUE(ScaledChangedAreas(doubled, {}, 0, areas));
  EXPECT_TRUE(areas.empty());
}

// A falling star's old and new places, on the same columns a few rows apart,
// are one area where the rows between cost at most the slack; nothing else joins.
TEST(ScaledChangedAreas, ARunJoinsTheAreaAboveOnItsColumnsWithinTheSlack) {
  const PictureScale doubled = MakePictureScale(2 * kScreenWidth, 2 * kScreenHeight);
  constexpr int kSlack = 16;  // at 2x2, 8 pixels of two columns: four picture rows between
  struct Case {
    const char* what;
    std::vector<PixelRun> runs;
    // Written in picture pixels as x, y, width, height, while runs are row, first, last. The run
    // {10, 5, 5} is thus the area {5, 10, 1, 1}.
    std::vector<PixelRect> picture_areas;
  };
  // The cost is the rows between in device pixels. One column with four rows between costs 2 * 8 =
  // 16 and joins; five rows cost 20 and do not. Two columns reach 16 with only two rows between.
  const std::vector<Case> cases = {
      {"the next row", {{10, 5, 5}, {11, 5, 5}}, {{5, 10, 1, 2}}},
      {"four rows between", {{10, 5, 5}, {15, 5, 5}}, {{5, 10, 1, 6}}},
      {"five rows between", {{10, 5, 5}, {16, 5, 5}}, {{5, 10, 1, 1}, {5, 16, 1, 1}}},
      {"a wider run, rows between cost more", {{10, 5, 6}, {13, 5, 6}}, {{5, 10, 2, 4}}},
      {"other widths", {{10, 5, 6}, {11, 5, 5}}, {{5, 10, 2, 1}, {5, 11, 1, 1}}},
      {"other columns", {{10, 5, 5}, {11, 6, 6}}, {{5, 10, 1, 1}, {6, 11, 1, 1}}},
      {"three times down", {{10, 5, 5}, {12, 5, 5}, {14, 5, 5}}, {{5, 10, 1, 5}}},
      {"two stars beside each other",
       {{10, 5, 5}, {10, 90, 91}, {12, 5, 5}, {12, 90, 91}},
       {{5, 10, 1, 3}, {90, 10, 2, 3}}},
      {"the later of two areas on a column", {{10, 5, 6}, {20, 5, 5}, {22, 5, 5}}, {{5, 10, 2, 1}, {5, 20, 1, 3}}},
      {"a run out of row order", {{10, 5, 5}, {8, 5, 5}}, {{5, 10, 1, 1}, {5, 8, 1, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<PixelRect> areas;
    // The limit of 100 is far above the runs in these cases, so only the slack decides the
    // outcome.
    ASSERT_TRUE(ScaledChangedAreas(doubled, c.runs, 100, areas, kSlack)) << c.what;
    std::vector<PixelRect> expected;
    // Scaling the expected areas here lets the table stay in picture pixels.
    for (const PixelRect& area : c.picture_areas) expected.push_back(ScaledArea(doubled, area));
    EXPECT_EQ(areas, expected) << c.what;
  }
}

TEST(FirstDifference, FindsTheFirstDifferingByteAtAnyOffsetAndWidth) {
  // The widths lie below, at and above eight bytes, and 33 leaves one byte over, so a comparison
  // in larger steps must also get its tail right.
  for (int width : {1, 7, 8, 33, 160, 640}) {
    std::vector<std::uint8_t> a(static_cast<std::size_t>(width), 3);
    // Equal rows return the width itself, which serves as the answer for no difference.
    EXPECT_EQ(FirstDifference(a.data(), a.data(), 0, width), width);
    for (int at = 0; at < width; at += 5) {
      std::vector<std::uint8_t> b = a;
      b[static_cast<std::size_t>(at)] = 9;
      EXPECT_EQ(FirstDifference(a.data(), b.data(), 0, width), at) << width;
      // Starting on the differing byte must still find it.
      EXPECT_EQ(FirstDifference(a.data(), b.data(), at, width), at) << width;
      // Starting just past it finds nothing. With width 1 the start equals the width, so an empty
      // range is covered too.
      EXPECT_EQ(FirstDifference(a.data(), b.data(), at + 1, width), width) << width;
    }
  }
}

}  // namespace
}  // namespace console
