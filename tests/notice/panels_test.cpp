/*
 * Draws panels and runs pauses on a headless console, checking the adapter's live text, colours
 * and clock rather than recorded frames. DrawPanel takes left, top, right, bottom, foreground and
 * background, whereas CellAt takes the row before the column.
 */
#include "notice/panels.h"

#include <gtest/gtest.h>

#include "console/headless/headless_device.h"

namespace {

using console::CellAt;
using console::Console;
using console::HeadlessDevice;
using console::TextCell;

struct PanelTest : ::testing::Test {
  HeadlessDevice device;
  Console screen{device};
  const console::TextScreen& text() const { return screen.adapter().text; }
};

TEST_F(PanelTest, AFrameSitsOnItsEdgesWithTheInteriorBetween) {
  // Columns 1 to 30 leave 28 interior cells between the borders, and rows 2 to 7 lie between the
  // two edges.
  DrawPanel(screen, 1, 1, 30, 8, 15, 5);
  const std::string expected_rows[] = {
      "\xC9" + std::string(28, '\xCD') + "\xBB",
      "\xBA" + std::string(28, ' ') + "\xBA",
      "\xC8" + std::string(28, '\xCD') + "\xBC",
  };
  auto row_text = [&](int row) {
    std::string s;
    for (int column = 1; column <= 30; ++column) s += static_cast<char>(CellAt(text(), row, column).glyph);
    return s;
  };
  EXPECT_EQ(row_text(1), expected_rows[0]);
  for (int row = 2; row <= 7; ++row) EXPECT_EQ(row_text(row), expected_rows[1]) << row;
  EXPECT_EQ(row_text(8), expected_rows[2]);
  // The cells just below and just right of the frame must keep their cleared state.
  EXPECT_EQ(CellAt(text(), 9, 1), (TextCell{' ', 7, 0}));
  EXPECT_EQ(CellAt(text(), 1, 31), (TextCell{' ', 7, 0}));
  EXPECT_EQ(CellAt(text(), 4, 12), (TextCell{' ', 15, 5}));
}

// Writing the last cell of a text screen can scroll it. A scroll would carry the 't' off row 1 and
// lift the corner 0xBB from row 19 to row 18, so both places are checked.
TEST_F(PanelTest, APanelInTheBottomRightCornerDoesNotScroll) {
  screen.Locate(1, 1);
  screen.WriteText("top line");
  DrawPanel(screen, 45, 19, 80, 25, 15, 4);
  EXPECT_EQ(CellAt(text(), 25, 80).glyph, 0xBC);
  EXPECT_EQ(CellAt(text(), 19, 80).glyph, 0xBB);
  EXPECT_EQ(CellAt(text(), 25, 45).glyph, 0xC8);
  EXPECT_EQ(CellAt(text(), 1, 1).glyph, 't');
  EXPECT_EQ(CellAt(text(), 18, 80).glyph, ' ');
}

TEST_F(PanelTest, ColourArgumentsWrapAndStaySetForTheText) {
  // Foregrounds wrap at 16 and backgrounds at 8: 31 becomes 15 and 11 becomes 3.
  DrawPanel(screen, 10, 10, 20, 12, 15 + 16, 3 + 8);
  EXPECT_EQ(CellAt(text(), 11, 15), (TextCell{' ', 15, 3}));
  EXPECT_EQ(screen.adapter().foreground, 15);
  EXPECT_EQ(screen.adapter().background, 3);
}

TEST_F(PanelTest, PauseReturnsJustAfterItsTargetAndThrowsKeysAway) {
  device.ScriptText(0.2, "ab");
  device.ScriptKey(0.4, console::PcKeyFor(console::NamedKey::Left));
  device.ScriptText(0.6, "c");
  Pause(screen, 0.5f);
  EXPECT_GT(device.now(), 0.5);
  EXPECT_LT(device.now(), 0.51);
  EXPECT_EQ(screen.PollKey(), "") << "keys pressed during a pause are thrown away";
  // A second poll, because one poll could have removed a single key and left another queued.
  EXPECT_EQ(screen.PollKey(), "");
  // Moves the clock past 0.6, when "c" arrives.
  screen.WaitUntil(0.7);
  EXPECT_EQ(screen.PollKey(), "c") << "a key after the pause is left alone";
}

TEST_F(PanelTest, APauseAcrossMidnightEndsOnTime) {
  // A day has 86400 seconds, so the time of day drops to 0 after 0.2 seconds. The target 86400.8
  // would never be reached without allowing for that wrap.
  HeadlessDevice late(HeadlessDevice::Options{.time_of_day_at_start = 86399.8});
  Console console(late);
  Pause(console, 1.0f);
  EXPECT_NEAR(late.now(), 1.0, 0.01);
}

}  // namespace
