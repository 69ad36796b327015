/*
 * Checks how a terminal is set up and put back, and what is believed of the sizes it reports. The
 * enter and restore sequences are compared as bytes, where the order of the parts matters as much
 * as their presence, since some act only on the screen shown at that moment. The size tests follow
 * the numbers from a terminal's claim through the bounds to a cell size and to the largest picture
 * a graphics style may draw.
 */
#include "console/terminal/terminal_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/terminal/kitty_keys.h"
#include "console/terminal/restore_on_signal.h"
#include "console/terminal/terminal_kitty.h"

namespace console {
namespace {

// Features with just this one field set; the others keep their defaults, so a test turns on what
// else it needs.
TerminalFeatures WithAlternateScreen(bool alternate_screen) {
  TerminalFeatures features;
  features.alternate_screen = alternate_screen;
  return features;
}

TEST(TerminalSetup, TheAlternateScreenOnlyWhereThereIsOneElseTheScreenIsClearedAtTheEnd) {
  EXPECT_EQ(EnterSequence(WithAlternateScreen(true)), "\x1b[?1049h\x1b[?25l\x1b[?7l");
  EXPECT_EQ(EnterSequence(WithAlternateScreen(false)), "\x1b[?25l\x1b[?7l");
  // With an alternate screen, leaving it brings the old text back, so nothing is erased. Without
  // one the restore clears the screen and homes the cursor instead. Either way colours and line
  // wrap are reset first.
  EXPECT_EQ(RestoreSequence(WithAlternateScreen(true), GraphicsStyle::Braille), "\x1b[0m\x1b[?7h\x1b[?1049l\x1b[?25h");
  EXPECT_EQ(RestoreSequence(WithAlternateScreen(false), GraphicsStyle::Blocks),
            "\x1b[0m\x1b[?7h\x1b[2J\x1b[H\x1b[?25h");
}

TEST(TerminalSetup, NoPictureIsLeftBehind) {
  const std::string kitty = RestoreSequence(WithAlternateScreen(true), GraphicsStyle::Kitty);
  // Position 0: the delete command comes before everything else in the restore, so also before the
  // alternate screen is left.
  EXPECT_EQ(kitty.find(kKittyDeleteImage), 0U);
  const std::string sixel = RestoreSequence(WithAlternateScreen(true), GraphicsStyle::Sixel);
  // A missing clear fails here too: find then gives npos, the largest value, which is less than
  // nothing.
  EXPECT_LT(sixel.find("\x1b[2J"), sixel.find("\x1b[?1049l")) << "cleared on the alternate screen, before leaving it";
  for (const std::string& restore : {kitty, sixel}) {
    EXPECT_EQ(restore.find("\x1b[?2026"), std::string::npos) << "a synchronized frame's end only where one is open";
  }
}

TEST(TerminalSetup, KittyKeyboardFlagsArePushedOnTheAlternateScreenAndPoppedBeforeLeavingIt) {
  const std::string kPush = "\x1b[>" + std::to_string(kKittyKeyboardFlags) + "u";
  constexpr std::string_view kPop = "\x1b[<u";
  for (const bool alternate_screen : {true, false}) {
    TerminalFeatures features = WithAlternateScreen(alternate_screen);
    EXPECT_EQ(EnterSequence(features).find(kPush), std::string::npos) << "no push without the protocol";
    EXPECT_EQ(RestoreSequence(features, GraphicsStyle::Braille).find(kPop), std::string::npos);
    features.kitty_keyboard = true;
    const std::string enter = EnterSequence(features);
    // The push must be the very end of the sequence: its position is the whole length less its
    // own.
    EXPECT_EQ(enter.find(kPush), enter.size() - kPush.size()) << "pushed after the screen is entered";
    for (const GraphicsStyle graphics : {GraphicsStyle::Braille, GraphicsStyle::Kitty, GraphicsStyle::Sixel}) {
      const std::string restore = RestoreSequence(features, graphics);
      const std::size_t pop = restore.find(kPop);
      ASSERT_NE(pop, std::string::npos);
      EXPECT_EQ(restore.find(kPop, pop + 1), std::string::npos) << "popped once";
      // What brings the normal screen back depends on the case: leaving the alternate screen, or
      // clearing where there is none.
      const std::size_t leave = restore.find(alternate_screen ? "\x1b[?1049l" : "\x1b[2J\x1b[H");
      EXPECT_LT(pop, leave) << "popped before the normal screen comes back";
      // The sequence that shows the cursor is 6 bytes long, so its last occurrence has to start 6
      // before the end.
      EXPECT_EQ(restore.rfind("\x1b[?25h"), restore.size() - 6) << "the cursor shown last";
      EXPECT_LE(restore.size(), kLongestRestore) << "the signal handlers' copy holds it whole";
    }
  }
}

TEST(TerminalSetup, TheCellSizeIsKeptFromTheTextAreasSizeInPixels) {
  TerminalFeatures features;
  features.window_pixel_width = 800;
  features.window_pixel_height = 500;
  // The size given here has no pixels of its own, so the cell comes from the window's: 800 / 80
  // columns = 10 wide, 500 / 25 rows = 20 high.
  KeepCellSize(features, TerminalSize{80, 25, 0, 0});
  EXPECT_EQ(features.cell_pixel_width, 10);
  EXPECT_EQ(features.cell_pixel_height, 20);
  features.window_pixel_width = 1600;  // a cell size told outright stays
  KeepCellSize(features, TerminalSize{80, 25, 0, 0});
  // Worked out afresh it would be 1600 / 80 = 20; the 10 from the first call stays.
  EXPECT_EQ(features.cell_pixel_width, 10);
}

}  // namespace
}  // namespace console

namespace console {
namespace {

// Whatever size the terminal claims, the cells and the picture stay within
// what is believed; a sane size goes through as it is.
TEST(TerminalSetup, AbsurdSizesInPixelsAreBoundedWhereTheyAreRead) {
  struct Case {
    TerminalSize claimed;
    TerminalSize bounded;
  };
  // Each side is bounded by its own count of cells: in the fourth case 65535 over 200 columns is
  // cut, while 600 over 60 rows, 10 a cell, is kept. A zero on one side makes both zero.
  const Case cases[] = {
      {{80, 25, 800, 500}, {80, 25, 800, 500}},
      {{80, 25, 803, 507}, {80, 25, 803, 507}},  // a border: not whole cells, and kept
      {{80, 25, 65535, 65535}, {80, 25, 80 * kLargestCellWidth, 25 * kLargestCellHeight}},
      {{200, 60, 65535, 600}, {200, 60, 200 * kLargestCellWidth, 600}},
      {{80, 25, 65535, 0}, {80, 25, 0, 0}},  // half a size is none
  };
  for (const Case& c : cases) {
    const TerminalSize got =
        BoundedSize(c.claimed.columns, c.claimed.rows, c.claimed.pixel_width, c.claimed.pixel_height);
    EXPECT_EQ(got, c.bounded) << c.claimed.pixel_width << "x" << c.claimed.pixel_height;
  }
  TerminalFeatures features;
  features.window_pixel_width = features.window_pixel_height = 1'000'000;  // CSI 4 t
  KeepCellSize(features, TerminalSize{80, 25, 0, 0});
  // Unbounded, the cells would be 1'000'000 / 80 = 12500 wide and 1'000'000 / 25 = 40000 high.
  EXPECT_EQ(features.cell_pixel_width, kLargestCellWidth);
  EXPECT_EQ(features.cell_pixel_height, kLargestCellHeight);
}

TEST(TerminalSetup, APictureIsNeverLargerThanBelievedNorThanTheTerminalShows) {
  ProbeEnvironment environment;
  environment.term = "xterm-256color";
  TerminalFeatures features;
  features.kitty_graphics = true;
  features.sixel = true;
  // The features offer both kitty and sixel throughout; the choice passed in decides whose limits
  // apply.
  const TerminalTraits kitty = TraitsFor(features, environment, true, GraphicsChoice::Kitty, true);
  EXPECT_EQ(kitty.picture_max_width, kLargestPictureWidth);
  EXPECT_EQ(kitty.picture_max_height, kLargestPictureHeight);
  features.sixel_max_width = 1000;
  features.sixel_max_height = 800;
  const TerminalTraits sixel = TraitsFor(features, environment, true, GraphicsChoice::Sixel, true);
  EXPECT_EQ(sixel.picture_max_width, 1000);
  EXPECT_EQ(sixel.picture_max_height, 800);
  // Zero stands for a limit not known, not for a picture of no size, so the general limits come
  // back.
  features.sixel_max_width = features.sixel_max_height = 0;  // not told
  const TerminalTraits untold = TraitsFor(features, environment, true, GraphicsChoice::Sixel, true);
  EXPECT_EQ(untold.picture_max_width, kLargestPictureWidth);
  EXPECT_EQ(untold.picture_max_height, kLargestPictureHeight);
}

}  // namespace
}  // namespace console
