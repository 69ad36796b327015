/*
 * Runs the notices and the intro card on a headless device with a simulated clock, then checks
 * what was shown, when, and what state the console was left in. Input is scripted before the call
 * under test, because that call comes back only once its wait is over. Recorded frames tell what
 * the viewer saw; the adapter's text tells what remains afterwards.
 */
#include "notice/notice.h"

#include <gtest/gtest.h>

#include "console/headless/headless_device.h"
#include "starfield/driver.h"
#include "starfield/intro.h"
#include "tests/test_support.h"

namespace {

using console::CellAt;
using console::Console;
using console::HeadlessDevice;

struct NoticeTest : ::testing::Test {
  // The device is declared before the console bound to it, so it is constructed first and
  // destroyed last.
  HeadlessDevice device;
  Console screen{device};
  SharedTexts texts = SetSharedTexts();
};

TEST_F(NoticeTest, TheExitNoticeMatchesItsGoldenScreen) {
  // The notice waits for a key, so one must be scripted for the call to return.
  device.ScriptText(1000, " ");
  ShowExitNotice(screen, texts);
  ASSERT_EQ(device.frames_shown(), 1u) << "the exit notice is drawn at once";
  EXPECT_TRUE(MatchesGolden("notice.txt", console::DumpTextScreen(device.frames().front().text)));
}

TEST_F(NoticeTest, TheIntroCardMatchesItsGoldenScreen) {
  screen.SetTextMode();
  screen.ClearScreen();
  ShowIntro(screen, texts);
  // The count below covers the card and this poll together: they may show one frame between them.
  screen.PollKey();
  ASSERT_EQ(device.frames_shown(), 1u);
  const auto& shown = device.frames().back().text;
  EXPECT_TRUE(MatchesGolden("intro.txt", console::DumpTextScreen(shown)));
  // Everything written lies inside the panel; rows 11 and 15 stay empty.
  for (int row = 10; row <= 17; ++row) {
    if (row == 11 || row == 15) {
      for (int column = 20; column <= 60; ++column) {
        EXPECT_EQ(CellAt(shown, row, column).glyph, ' ') << row << "," << column;
      }
    }
    EXPECT_EQ(CellAt(shown, row, 19).glyph, 0xBA);
    EXPECT_EQ(CellAt(shown, row, 61).glyph, 0xBA);
  }
  // The interior, columns 20 to 60, is 41 wide. A 12-character date leaves 29 spare columns, 14 of
  // them on the left, and 20 + 14 = 34.
  EXPECT_EQ(CellAt(shown, 14, 34).glyph, 'M') << "a 12-character date starts in column 34";
}

TEST_F(NoticeTest, ThePanelsComeUpOneAfterAnotherOverFiveSeconds) {
  ShowStartNotice(screen, texts);
  // Asserted rather than expected, since the loop below indexes six frames.
  ASSERT_EQ(device.frames_shown(), 6u);
  // Each stage shows the top-left corner of its newest panel.
  const struct {
    double time;
    int row, column, background;
  } stages[] = {{0, 3, 21, 3}, {0.5, 14, 35, 2}, {1, 10, 12, 1}, {2, 1, 1, 5}, {3, 19, 45, 4}, {5, 22, 4, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    const console::ShownFrame& frame = device.frames()[i];
    EXPECT_NEAR(frame.time, stages[i].time, 1e-6) << "stage " << i + 1;
    // 0xC9 is the double-line top-left corner, drawn in bright white (15) on the panel's own
    // background.
    EXPECT_EQ(CellAt(frame.text, stages[i].row, stages[i].column),
              (console::TextCell{0xC9, 15, std::uint8_t(stages[i].background)}))
        << "stage " << i + 1;
  }
  EXPECT_NEAR(device.now(), 25, 1e-6) << "the screen stays 20 seconds after the last panel";
  // It ends on a cleared light-grey-on-black screen.
  EXPECT_EQ(CellAt(screen.adapter().text, 3, 21), (console::TextCell{' ', 7, 0}));
}

TEST_F(NoticeTest, AKeyDuringTheRevealNeitherShortensItNorEndsTheWait) {
  // Both keys fall before the last panel at 5 seconds. Were either kept, the wait would end at
  // once instead of at 25.
  device.ScriptText(1.5, "a");
  device.ScriptText(4.9, "b");
  ShowStartNotice(screen, texts);
  EXPECT_NEAR(device.frames().back().time, 5, 1e-6);
  EXPECT_NEAR(device.now(), 25, 1e-6);
  EXPECT_EQ(screen.keys_waiting(), 0u);
}

TEST_F(NoticeTest, AKeyInTheWaitEndsItAndIsRemoved) {
  // At 9 seconds the panels are complete and the 20-second wait is running, so the key cuts the
  // end from 25 to 9.
  device.ScriptText(9, "z");
  ShowStartNotice(screen, texts);
  EXPECT_DOUBLE_EQ(device.now(), 9);
  EXPECT_EQ(screen.PollKey(), "");
}

TEST_F(NoticeTest, TheExitNoticeWaitsWithNoTimeLimitAndConsumesItsKey) {
  // 5000 seconds is far past the start notice's limit, and F5 shows that a key without a character
  // also counts.
  device.ScriptKey(5000, console::PcKeyFor(console::NamedKey::F5));
  ShowExitNotice(screen, texts);
  EXPECT_DOUBLE_EQ(device.now(), 5000);
  EXPECT_EQ(screen.keys_waiting(), 0u);
  EXPECT_EQ(CellAt(screen.adapter().text, 23, 6), (console::TextCell{' ', 7, 0}));
}

TEST_F(NoticeTest, TheNoticeStartsFromTextModeEvenAfterGraphics) {
  screen.SetGraphicsPages(1, 0);
  device.ScriptText(1, "k");
  ShowExitNotice(screen, texts);
  EXPECT_EQ(device.frames().back().mode, console::DisplayMode::Text);
  // Corners at row 25, column 80 and at row 1, column 1 mean the frame spans the whole text
  // screen.
  EXPECT_EQ(CellAt(device.frames().back().text, 25, 80).glyph, 0xBC);
  EXPECT_EQ(CellAt(device.frames().back().text, 1, 1).glyph, 0xC9);
}

}  // namespace
