/*
 * Tests the star field from its parts up to the whole loop, on a headless device whose pages and
 * virtual clock can be read back. The fixture tests size a field, place its stars or set them by
 * hand, call one drawing or moving step, and then look at the field or at the pixels of the drawn
 * page. The loop tests script key presses at virtual times and count or time the frames shown
 * until a key ends the show. Fixed seeds make the random parts repeat from run to run.
 */
#include "starfield/star_field.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/headless/headless_device.h"

namespace {

using console::Console;
using console::HeadlessDevice;

// The device must be declared before the screen, which is constructed from it; members are built
// in this order and destroyed in reverse.
struct StarFieldTest : ::testing::Test {
  HeadlessDevice device;
  Console screen{device};
  StarField field;

  void SetUp() override { screen.SeedRandom(12345.67); }

  // A field of one star per layer, in graphics mode, for the motion rules.
  void OneStarEach() {
    SizeStarField(field, 1);
    ASSERT_EQ(field.MidX.size(), 1u);
    screen.SetGraphicsPages(1, 0);
  }
};

// The Last fields are inclusive indices, so each layer holds one star more than its Last: a budget
// of 100 gives 41 + 11 + 51 = 103 stars.
TEST_F(StarFieldTest, ABudgetOf100GivesLayersOf41_11And51Stars) {
  SizeStarField(field, 100);
  EXPECT_EQ(field.MidLast, 40);
  EXPECT_EQ(field.NearLast, 10);
  EXPECT_EQ(field.FarLast, 50);
  for (auto* layer : {&field.MidX, &field.MidY}) EXPECT_EQ(layer->size(), 41u);
  for (auto* layer : {&field.NearX, &field.NearY}) EXPECT_EQ(layer->size(), 11u);
  for (auto* layer : {&field.FarX, &field.FarY}) EXPECT_EQ(layer->size(), 51u);
}

TEST_F(StarFieldTest, PlacementPutsEveryStarOnTheScreen) {
  SizeStarField(field, 100);
  // Placement is random, so several seeds are tried; one would show a single layout.
  for (double seed : {0.0, 1.5, 43210.99, 86399.99}) {
    screen.SeedRandom(seed);
    SetUpStarField(screen, field);
    for (auto [xs, ys] :
         {std::pair{&field.MidX, &field.MidY}, {&field.NearX, &field.NearY}, {&field.FarX, &field.FarY}}) {
      for (std::size_t i = 0; i < xs->size(); ++i) {
        EXPECT_TRUE((*xs)[i] >= 0 && (*xs)[i] <= 639 && (*ys)[i] >= 0 && (*ys)[i] <= 349)
            << (*xs)[i] << "," << (*ys)[i];
      }
    }
  }
}

// Where a star at (x, y) is after one move of its layer; 0 means it wrapped.
struct WrapCase {
  const char* layer;
  std::int16_t x, y;
  // The fall depends on the column: in the middle layer 1 row at column 100 and 2 at column 101,
  // in the near layer 4 and 6. The middle limit is 352, so 351 + 1 stays and 351 + 2 wraps; the
  // near limit is 358, so 354 + 4 stays and 355 + 4 wraps.
  std::int16_t next_y;
};

TEST_F(StarFieldTest, EachLayerFallsAtItsSpeedAndWrapsPastItsOwnLimit) {
  const WrapCase cases[] = {
      {"middle", 100, 10, 11}, {"middle", 101, 10, 12},   {"middle", 101, 351, 0}, {"middle", 100, 351, 352},
      {"middle", 100, 352, 0}, {"middle", 101, 350, 352}, {"near", 100, 10, 14},   {"near", 101, 10, 16},
      {"near", 100, 355, 0},   {"near", 101, 353, 0},     {"near", 100, 354, 358}, {"near", 101, 352, 358},
  };
  for (const WrapCase& c : cases) {
    OneStarEach();
    // Made a std::string so that == compares the text and not two pointers.
    const bool middle = std::string(c.layer) == "middle";
    auto& xs = middle ? field.MidX : field.NearX;
    auto& ys = middle ? field.MidY : field.NearY;
    xs[0] = c.x;
    ys[0] = c.y;
    middle ? DrawMiddleLayer(screen, field) : DrawNearLayer(screen, field);
    EXPECT_EQ(ys[0], c.next_y) << c.layer << " star at " << c.x << "," << c.y;
    if (c.next_y == 0) {
      // A wrapped star may come back in another column, so only the range is checked.
      EXPECT_TRUE(xs[0] >= 0 && xs[0] <= 639);
    } else {
      EXPECT_EQ(xs[0], c.x) << "a falling star keeps its column";
    }
  }
}

TEST_F(StarFieldTest, AStarIsDrawnWhereItWasBeforeItMoves) {
  OneStarEach();
  field.MidX[0] = 200;
  field.MidY[0] = 349;
  field.NearX[0] = 300;
  field.NearY[0] = 352;  // below the screen: plotted, and clipped away
  DrawMiddleLayer(screen, field);
  DrawNearLayer(screen, field);
  const auto& page = console::DrawnPage(screen.adapter());
  // Had the star moved first, it would be in row 350 or lower and this pixel would be empty. The
  // page holds one value per pixel in rows of 640.
  EXPECT_EQ(page[349 * 640 + 200], 7);
  EXPECT_EQ(std::count(page.begin(), page.end(), 15), 0);
}

TEST_F(StarFieldTest, TheFarLayerMovesTogetherAboutOneFrameInFourAndWrapsAt349) {
  OneStarEach();
  field.FarX[0] = 5;
  field.FarY[0] = 348;
  int moves = 0;
  int frames = 0;
  // The frame limit ends the loop even if the star never wraps.
  while (field.FarY[0] != 0 && frames < 1000) {
    const std::int16_t before = field.FarY[0];
    MoveFarLayer(screen, field);
    moves += field.FarY[0] != before;
    ++frames;
  }
  EXPECT_EQ(moves, 2);  // 348 -> 349 -> 350, which wraps to 0
  EXPECT_EQ(field.FarY[0], 0);

  moves = 0;
  for (int i = 0; i < 4000; ++i) {
    // Put back each frame so the star stays far from the wrap and a move always shows as 11.
    field.FarY[0] = 10;
    MoveFarLayer(screen, field);
    moves += field.FarY[0] == 11;
  }
  // One frame in four of 4000 is 1000. The standard deviation is about 27, so 120 leaves room for
  // chance but not for a different rate.
  EXPECT_NEAR(moves, 1000, 120);
}

TEST_F(StarFieldTest, FarStarsTwinkleAboutOneFrameInTwentyFive) {
  SizeStarField(field, 100);
  SetUpStarField(screen, field);
  int hidden = 0, shown = 0;
  for (int frame = 0; frame < 200; ++frame) {
    // Colour 4 is used by no star, so a pixel still holding it was not drawn at all. Each far star
    // must leave 8 when shown or 0 when hidden.
    screen.FillRect(0, 0, 639, 349, 4);
    DrawFarLayer(screen, field);
    const auto& page = console::DrawnPage(screen.adapter());
    // Positions are read after the draw, which works because DrawFarLayer leaves them alone;
    // MoveFarLayer changes them.
    for (int i = 0; i <= field.FarLast; ++i) {
      const auto pixel = page[field.FarY[i] * 640 + field.FarX[i]];
      hidden += pixel == 0;
      shown += pixel == 8;
    }
  }
  EXPECT_EQ(hidden + shown, 200 * 51 - 0);
  // Of 10200 samples about 408 should be hidden; the tolerance accepts roughly 306 to 510.
  EXPECT_NEAR(hidden / double(hidden + shown), 0.04, 0.01);
}

TEST_F(StarFieldTest, TheDotDropsFromRow1ToRow25InFrames70To82OfEvery83) {
  SizeStarField(field, 100);
  SetUpStarField(screen, field);
  std::vector<int> rows;     // the dot's row per frame, 0 when none is drawn
  std::vector<int> columns;  // its column per frame
  for (int frame = 1; frame <= 2 * 83; ++frame) {
    screen.FillRect(0, 0, 639, 349, 8);
    DrawFallingDot(screen, field);
    const auto& page = console::DrawnPage(screen.adapter());
    // The dot is drawn as a text cell with a black background, so the first pixel that is no
    // longer 8 is the cell's top left corner.
    const auto cleared = std::find_if(page.begin(), page.end(), [](auto p) { return p != 8; });
    if (cleared == page.end()) {
      // A zero for an empty frame keeps index frame - 1 valid in both lists.
      rows.push_back(0);
      columns.push_back(0);
      continue;
    }
    const auto at = static_cast<int>(cleared - page.begin());
    // Cells are 14 rows by 8 columns and count from 1. A corner at pixel row 168, column 80 has
    // index 107600, which gives text row 168 / 14 + 1 = 13 and column 80 / 8 + 1 = 11.
    rows.push_back(at / 640 / 14 + 1);
    columns.push_back(at % 640 / 8 + 1);
    EXPECT_EQ(rows.back(), field.MeteorRow);
    EXPECT_EQ(columns.back(), field.MeteorColumn);
  }
  for (int frame = 1; frame <= 2 * 83; ++frame) {
    const int in_cycle = (frame - 1) % 83 + 1;  // 1..83, where 83 is the counter's reset to 0
    // Two rows a frame: frame 70 gives 1, frame 76 gives 13 and frame 82 gives 25. Frame 153 is 70
    // again in the second cycle.
    const int expected = in_cycle >= 70 && in_cycle <= 82 ? 1 + 2 * (in_cycle - 70) : 0;
    EXPECT_EQ(rows[frame - 1], expected) << "frame " << frame;
  }
  // Index 69 is frame 70, where the drop starts; its column must hold until the drop ends.
  for (int frame = 71; frame <= 82; ++frame) EXPECT_EQ(columns[frame - 1], columns[69]);
  EXPECT_GE(columns[69], 1);
  EXPECT_LE(columns[69], 80);
}

TEST_F(StarFieldTest, FramesAreDrawnOnTheHiddenPageAndThenShown) {
  SizeStarField(field, 100);
  SetUpStarField(screen, field);
  EXPECT_EQ(screen.adapter().draw_page, 1);
  EXPECT_EQ(screen.adapter().show_page, 0);
  const std::size_t shown_before = device.frames_shown();
  DrawStarFrame(screen, field);
  EXPECT_EQ(screen.adapter().show_page, 1);
  EXPECT_EQ(screen.adapter().draw_page, 0);
  EXPECT_EQ(field.ShowPage, 1);
  ASSERT_EQ(device.frames_shown(), shown_before + 1);
  const auto& shown = device.frames().back().pixels;
  // The layer has 41 stars; the lower bound allows for some that share a pixel or are covered by
  // another layer.
  EXPECT_GT(std::count(shown.begin(), shown.end(), 7), 30);  // the middle layer is on the shown page
  DrawStarFrame(screen, field);
  EXPECT_EQ(screen.adapter().show_page, 0);
  EXPECT_EQ(screen.adapter().draw_page, 1);
}

TEST_F(StarFieldTest, AShownFrameHoldsOnlyBlackAndTheStarColours) {
  SizeStarField(field, 100);
  SetUpStarField(screen, field);
  for (int frame = 0; frame < 100; ++frame) {
    DrawStarFrame(screen, field);
    for (auto pixel : console::ShownPage(screen.adapter())) {
      ASSERT_TRUE(pixel == 0 || pixel == 7 || pixel == 8 || pixel == 15) << int(pixel);
    }
  }
}

// Runs the star field with the given script and returns how many frames it drew.
std::size_t FramesUntilTheLoopEnds(HeadlessDevice& device) {
  Console screen(device);
  screen.SeedRandom(1);
  StarField field;
  SizeStarField(field, 100);
  const std::size_t before = device.frames_shown();
  RunStarField(screen, field);
  return device.frames_shown() - before - 1;  // less the blank page of the mode switch
}

TEST(StarFieldLoop, KeysWaitingBeforeTheSetUpAreFlushed) {
  HeadlessDevice device;
  device.ScriptText(0, "abc");
  device.ScriptText(2, "x");
  // Were "abc" still waiting, the loop would end at once; only the "x" at two seconds may stop it.
  EXPECT_NEAR(FramesUntilTheLoopEnds(device), 2 * kFramesPerSecond, 2);
}

TEST(StarFieldLoop, AnyKeyThatYieldsACodeEndsTheLoopButAModifierAloneDoesNot) {
  const console::PcKey keys[] = {console::CharacterKey('a'), console::CharacterKey(console::kCtrlC),
                                 console::CharacterKey(console::kEscape), console::PcKeyFor(console::NamedKey::Up),
                                 console::PcKeyFor(console::NamedKey::F12)};
  for (console::PcKey key : keys) {
    HeadlessDevice device;
    // If the modifier counted as a key, the loop would end after half a second, with half the
    // frames expected below.
    device.ScriptModifierDown(0.5);
    device.ScriptKey(1, key);
    EXPECT_NEAR(FramesUntilTheLoopEnds(device), kFramesPerSecond, 2) << int(key.code) << "/" << int(key.scan);
  }
}

TEST(StarFieldLoop, FramesComeAtAFixedRateOnAbsoluteDeadlines) {
  HeadlessDevice device;
  device.ScriptText(10, "k");
  FramesUntilTheLoopEnds(device);
  const auto& frames = device.frames();
  ASSERT_GT(frames.size(), 100u);
  // Frame 0 is the blank page of the set-up and is not paced, so the first interval measured runs
  // from frame 1 to frame 2.
  for (std::size_t i = 2; i < frames.size(); ++i) {
    EXPECT_NEAR(frames[i].time - frames[i - 1].time, 1.0 / kFramesPerSecond, 1e-9);
  }
  // The whole span is checked too, because tiny errors that pass one by one would add up if each
  // deadline were set from the last wake-up.
  EXPECT_NEAR(frames.back().time - frames[1].time, (frames.size() - 2) / double(kFramesPerSecond), 1e-6);
}

TEST(StarFieldLoop, AfterAStallThePacerStartsAfreshInsteadOfRacing) {
  HeadlessDevice device;
  Console screen(device);
  FramePacer pacer{.next_frame = -100.0};  // far behind, as after a suspended process
  PaceFrame(screen, pacer);
  // The clock starts at 0, so the next deadline is one interval from now. Stepping on from -100
  // would let a hundred seconds of frames run without a wait.
  EXPECT_NEAR(pacer.next_frame, 1.0 / kFramesPerSecond, 1e-9);
  PaceFrame(screen, pacer);
  EXPECT_NEAR(device.now(), 2.0 / kFramesPerSecond, 1e-9);
}

}  // namespace
