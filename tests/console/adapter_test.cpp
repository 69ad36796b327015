#include "console/adapter.h"

#include <gtest/gtest.h>

#include "console/failure.h"

namespace console {
namespace {

TEST(Adapter, StartsInTextModeLightGreyOnBlack) {
  Adapter adapter;
  EXPECT_EQ(adapter.mode, DisplayMode::Text);
  EXPECT_EQ(adapter.foreground, 7);
  EXPECT_EQ(adapter.background, 0);
  EXPECT_EQ(CellAt(adapter.text, 25, 80), (TextCell{' ', 7, 0}));
}

TEST(Adapter, WritingTheBottomRightCellNeverScrolls) {
  Adapter adapter;
  Locate(adapter, 24, 1);
  WriteText(adapter, "above");
  Locate(adapter, 25, 79);
  WriteText(adapter, "XY");
  EXPECT_EQ(CellAt(adapter.text, 25, 79).glyph, 'X');
  EXPECT_EQ(CellAt(adapter.text, 25, 80).glyph, 'Y');
  EXPECT_EQ(CellAt(adapter.text, 24, 1).glyph, 'a');
  EXPECT_TRUE(adapter.wrap_pending);
  EXPECT_EQ(adapter.cursor_row, 25);
  EXPECT_EQ(adapter.cursor_column, 80);
}

TEST(Adapter, TheDeferredWrapHappensAtTheNextCharacter) {
  Adapter adapter;
  Locate(adapter, 3, 80);
  WriteText(adapter, "ab");
  EXPECT_EQ(CellAt(adapter.text, 3, 80).glyph, 'a');
  EXPECT_EQ(CellAt(adapter.text, 4, 1).glyph, 'b');

  // Past the bottom row the screen scrolls, as the PC's did.
  Locate(adapter, 1, 1);
  WriteText(adapter, "top");
  Locate(adapter, 25, 80);
  WriteText(adapter, "cd");
  EXPECT_EQ(CellAt(adapter.text, 24, 80).glyph, 'c');
  EXPECT_EQ(CellAt(adapter.text, 25, 1).glyph, 'd');
  EXPECT_NE(CellAt(adapter.text, 1, 1).glyph, 't');
}

TEST(Adapter, LocateCancelsAPendingWrap) {
  Adapter adapter;
  Locate(adapter, 1, 80);
  WriteText(adapter, "a");
  Locate(adapter, 5, 5);
  WriteText(adapter, "b");
  EXPECT_EQ(CellAt(adapter.text, 5, 5).glyph, 'b');
  EXPECT_EQ(CellAt(adapter.text, 2, 1).glyph, ' ');
}

TEST(Adapter, TextTakesTheCurrentColours) {
  Adapter adapter;
  SetColors(adapter, 15, 3);
  Locate(adapter, 2, 2);
  WriteText(adapter, "x");
  EXPECT_EQ(CellAt(adapter.text, 2, 2), (TextCell{'x', 15, 3}));
  SetColors(adapter, 13, std::nullopt);
  WriteText(adapter, "y");
  EXPECT_EQ(CellAt(adapter.text, 2, 3), (TextCell{'y', 13, 3}));
}

TEST(Adapter, ClearScreenFillsWithTheBackgroundAndHomesTheCursor) {
  Adapter adapter;
  SetColors(adapter, 7, 4);
  Locate(adapter, 9, 9);
  ClearScreen(adapter);
  EXPECT_EQ(CellAt(adapter.text, 12, 40), (TextCell{' ', 7, 4}));
  EXPECT_EQ(adapter.cursor_row, 1);
  EXPECT_EQ(adapter.cursor_column, 1);
}

TEST(Adapter, OperationsThatCannotBeCarriedOutFail) {
  struct Case {
    const char* what;
    void (*operation)(Adapter&);
  };
  const Case cases[] = {
      {"row 0", [](Adapter& a) { Locate(a, 0, 1); }},
      {"row 26", [](Adapter& a) { Locate(a, 26, 1); }},
      {"column 0", [](Adapter& a) { Locate(a, 1, 0); }},
      {"column 81", [](Adapter& a) { Locate(a, 1, 81); }},
      {"foreground 16", [](Adapter& a) { SetColors(a, 16, std::nullopt); }},
      {"background 8", [](Adapter& a) { SetColors(a, std::nullopt, 8); }},
      {"page 2", [](Adapter& a) { SetGraphicsPages(a, 2, 0); }},
      {"point in text mode", [](Adapter& a) { SetPixel(a, 0, 0, 15); }},
      {"rectangle in text mode", [](Adapter& a) { FillRect(a, 0, 0, 1, 1, 15); }},
  };
  for (const Case& c : cases) {
    Adapter adapter;
    EXPECT_THROW(c.operation(adapter), RunTimeFailure) << c.what;
  }
}

TEST(Adapter, GraphicsModeClearsBothPagesOnceAndThenOnlySwitches) {
  Adapter adapter;
  SetGraphicsPages(adapter, 1, 0);
  ASSERT_EQ(adapter.pages[0].size(), 640u * 350u);
  EXPECT_EQ(adapter.foreground, 15);
  SetPixel(adapter, 10, 20, 7);
  SetColors(adapter, 3, std::nullopt);
  SetGraphicsPages(adapter, 0, 1);
  EXPECT_EQ(ShownPage(adapter)[20 * 640 + 10], 7);  // the flip keeps what was drawn
  EXPECT_EQ(adapter.foreground, 15);
  EXPECT_THROW(SetColors(adapter, std::nullopt, 1), RunTimeFailure);
}

TEST(Adapter, PointsOffTheScreenAreClippedAway) {
  Adapter adapter;
  SetGraphicsPages(adapter, 1, 0);
  for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 350}, {5, 358}}) SetPixel(adapter, x, y, 15);
  SetPixel(adapter, 639, 349, 15);
  int lit = 0;
  for (auto pixel : DrawnPage(adapter)) lit += pixel != 0;
  EXPECT_EQ(lit, 1);
  EXPECT_EQ(DrawnPage(adapter)[349 * 640 + 639], 15);
}

TEST(Adapter, FillRectIncludesItsEdgesAndClips) {
  Adapter adapter;
  SetGraphicsPages(adapter, 1, 0);
  FillRect(adapter, 630, 340, 700, 400, 8);
  int filled = 0;
  for (auto pixel : DrawnPage(adapter)) filled += pixel == 8;
  EXPECT_EQ(filled, 10 * 10);
  FillRect(adapter, 0, 0, 639, 349, 0);
  for (auto pixel : DrawnPage(adapter)) ASSERT_EQ(pixel, 0);
  EXPECT_EQ(ShownPage(adapter).size(), 640u * 350u);
}

TEST(Adapter, TextInGraphicsFillsTheWholeCellOnTheDrawPage) {
  Adapter adapter;
  SetGraphicsPages(adapter, 1, 0);
  FillRect(adapter, 0, 0, 639, 349, 8);
  Locate(adapter, 2, 3);
  WriteText(adapter, " ");  // a blank glyph paints its cell in colour 0
  for (int y = 14; y < 28; ++y) {
    for (int x = 16; x < 24; ++x) ASSERT_EQ(DrawnPage(adapter)[y * 640 + x], 0) << x << "," << y;
  }
  EXPECT_EQ(DrawnPage(adapter)[14 * 640 + 15], 8);
  EXPECT_EQ(DrawnPage(adapter)[28 * 640 + 16], 8);
  for (auto pixel : ShownPage(adapter)) ASSERT_EQ(pixel, 0);
}

TEST(Adapter, TextModeAfterGraphicsClearsAndResetsColours) {
  Adapter adapter;
  CellAt(adapter.text, 1, 1).glyph = 'x';
  SetTextMode(adapter);
  EXPECT_EQ(CellAt(adapter.text, 1, 1).glyph, 'x');  // already in text mode: no clear
  SetGraphicsPages(adapter, 1, 0);
  SetTextMode(adapter);
  EXPECT_EQ(adapter.mode, DisplayMode::Text);
  EXPECT_EQ(CellAt(adapter.text, 1, 1).glyph, ' ');
  EXPECT_EQ(adapter.foreground, 7);
  EXPECT_EQ(adapter.background, 0);
}

}  // namespace
}  // namespace console
