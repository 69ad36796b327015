/*
 * Drives the display adapter through its free functions and checks the cells, pixels, colours and
 * cursor they leave behind. The first tests stay in text mode, the later ones work on the two
 * graphics pages. The helpers that return a Step build short scripts of drawing calls, which the
 * clearing test runs on two adapters side by side, one of them made to treat its pages as drawn on
 * in full, and compares the pixels after each step. Points may be held apart from the page memory,
 * so whole pages are compared through copies that have the points written in.
 */
#include "console/adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/failure.h"

namespace console {
namespace {

TEST(Adapter, StartsInTextModeLightGreyOnBlack) {
  Adapter adapter;
  EXPECT_EQ(adapter.mode, DisplayMode::Text);
  EXPECT_EQ(adapter.foreground, 7);
  EXPECT_EQ(adapter.background, 0);
  // Rows and columns count from 1, so 25, 80 is the bottom right corner.
  EXPECT_EQ(CellAt(adapter.text, 25, 80), (TextCell{' ', 7, 0}));
}

// Two characters from column 79 end exactly in the corner. The wrap is only noted in wrap_pending
// while the cursor stays at 25, 80, so the text in row 24 has not moved up.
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

// The first character fills column 80 of row 3 and leaves the wrap pending; the second carries it
// out before it is drawn and so lands at row 4, column 1.
TEST(Adapter, TheDeferredWrapHappensAtTheNextCharacter) {
  Adapter adapter;
  Locate(adapter, 3, 80);
  WriteText(adapter, "ab");
  EXPECT_EQ(CellAt(adapter.text, 3, 80).glyph, 'a');
  EXPECT_EQ(CellAt(adapter.text, 4, 1).glyph, 'b');

  // Past the bottom row the screen scrolls, as the PC's did.
  Locate(adapter, 1, 1);
  // A marker in row 1: when the wrap from row 25 is carried out, the rows move up by one, so the
  // character written at 25, 80 is found in row 24 and the marker has left the top.
  WriteText(adapter, "top");
  Locate(adapter, 25, 80);
  WriteText(adapter, "cd");
  EXPECT_EQ(CellAt(adapter.text, 24, 80).glyph, 'c');
  EXPECT_EQ(CellAt(adapter.text, 25, 1).glyph, 'd');
  EXPECT_NE(CellAt(adapter.text, 1, 1).glyph, 't');
}

// A wrap left pending would send the second character to the start of a new row instead of 5, 5.
// Row 2, column 1 is where the wrap from row 1 would have put it.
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
  // A colour given as nullopt stays as it was, so the background is still 3 in the next cell.
  SetColors(adapter, 13, std::nullopt);
  WriteText(adapter, "y");
  EXPECT_EQ(CellAt(adapter.text, 2, 3), (TextCell{'y', 13, 3}));
}

// The blank cells take the colours in force, here 7 on 4, and not the starting 7 on 0.
TEST(Adapter, ClearScreenFillsWithTheBackgroundAndHomesTheCursor) {
  Adapter adapter;
  SetColors(adapter, 7, 4);
  Locate(adapter, 9, 9);
  ClearScreen(adapter);
  EXPECT_EQ(CellAt(adapter.text, 12, 40), (TextCell{' ', 7, 4}));
  EXPECT_EQ(adapter.cursor_row, 1);
  EXPECT_EQ(adapter.cursor_column, 1);
}

// The numbers tried lie just outside what is accepted, such as row 26 of 25 and column 81 of 80.
// The two drawing calls have good coordinates and fail because of the mode alone.
TEST(Adapter, OperationsThatCannotBeCarriedOutFail) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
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
    // A new adapter for each case starts in text mode, which the drawing cases need, and carries
    // nothing over from the case before.
    Adapter adapter;
    EXPECT_THROW(c.operation(adapter), RunTimeFailure) << c.what;
  }
}

// Drawing goes to page 1 while page 0 is shown; the second call swaps them, so the point at 10, 20
// turns up in the shown page at index 20 * 640 + 10 = 12810. The same call puts the foreground
// back from 3 to 15. Setting a background fails in this mode.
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
  // Without clipping, 640, 0 would be index 640, the first pixel of row 1. The star field relies
  // on clipping too: a near star may stand as low as row 358 before it starts again at the top.
  for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 350}, {5, 358}}) SetPixel(adapter, x, y, 15);
  SetPixel(adapter, 639, 349, 15);
  int lit = 0;
  for (auto pixel : DrawnPage(adapter)) lit += pixel != 0;
  EXPECT_EQ(lit, 1);
  EXPECT_EQ(DrawnPage(adapter)[349 * 640 + 639], 15);
}

// Both corners belong to the rectangle. Clipped to the screen, 630 to 639 and 340 to 349 remain,
// ten columns by ten rows.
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

// A cell is 8 pixels wide and 14 high, so row 2, column 3 covers x 16 to 23 and y 14 to 27. The
// pixels just left of it and just below it must keep colour 8.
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

// Drawing operations, each a step of a case below.
using Step = std::function<void(Adapter&)>;
// The arguments are captured by value, since the step runs long after this call has returned.
Step Pixel(int x, int y, int colour) {
  return [=](Adapter& a) { SetPixel(a, x, y, colour); };
}
Step Rect(int x1, int y1, int x2, int y2, int colour) {
  return [=](Adapter& a) { FillRect(a, x1, y1, x2, y2, colour); };
}
// The closure keeps its own copy of the text, and running the step leaves that copy as it was, so
// the same step can be run on both adapters.
Step Text(int row, int column, std::string text) {
  return [=](Adapter& a) {
    Locate(a, row, column);
    WriteText(a, text);
  };
}
Step Colour(int colour) {
  return [=](Adapter& a) { SetColors(a, colour, std::nullopt); };
}
Step Pages(int draw, int show) {
  return [=](Adapter& a) { SetGraphicsPages(a, draw, show); };
}
Step Clear() {
  return [](Adapter& a) { ClearScreen(a); };
}
// The same rectangle and colour with which DrawStarFrame clears the hidden page.
Step Blacken() { return Rect(0, 0, 639, 349, 0); }
// The result is thrown away: what matters is the effect of reading the whole page while points are
// held for it.
Step ReadWhole() {
  return [](Adapter& a) { (void)DrawnPage(a); };
}

// What the page held before clearing kept spans: every row drawn on in full.
void SweepWholePages(Adapter& adapter) {
  // The points go into the page memory first; then each row is noted as drawn from x 0 to 639, so
  // that a following clear has to cover the full width.
  for (std::size_t page = 0; page < 2; ++page) {
    WritePlottedPoints(adapter.pages[page], adapter.drawn[page]);
    for (int y = 0; y < kScreenHeight; ++y) adapter.drawn[page].Note(y, 0, kScreenWidth - 1);
  }
}

// Both pages as they show, read from a copy so the adapter's own points stay unwritten.
std::array<GraphicsPage, 2> PagesAsShown(const Adapter& adapter) {
  Adapter copy = adapter;
  // Without this the comparison would miss the points still held apart from the page memory.
  for (std::size_t page = 0; page < 2; ++page) WritePlottedPoints(copy.pages[page], copy.drawn[page]);
  return copy.pages;
}

// Every lit pixel of both pages lies within their spans.
::testing::AssertionResult SpansCoverTheLitPixels(const Adapter& adapter) {
  const std::array<GraphicsPage, 2> pages = PagesAsShown(adapter);
  for (int page = 0; page < 2; ++page) {
    DrawnSpans spans;  // a page of points has its spans made from them
    spans.TakeSpansOf(adapter.drawn[static_cast<std::size_t>(page)]);
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        // Dark pixels are skipped because a span may be wider than what is lit. It must not be
        // narrower, or a clear would leave lit pixels behind.
        if (pages[static_cast<std::size_t>(page)][static_cast<std::size_t>(y * kScreenWidth + x)] == 0) continue;
        const auto row = static_cast<std::size_t>(y);
        if (y < spans.top || y > spans.bottom || x < spans.left[row] || x > spans.right[row]) {
          return ::testing::AssertionFailure() << "page " << page << " pixel " << x << "," << y;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A script of steps run in order on the same adapter, with the name that a failure prints.
struct ClearCase {
  const char* what;
  std::vector<Step> steps;
};

// Clearing touches only what was drawn since the last clear; the pages must
// hold exactly what sweeping them whole would leave, after any mix of steps.
TEST(Adapter, AClearedPageHoldsWhatSweepingItWholeWouldLeave) {
  const ClearCase cases[] = {
      {"points, then the star field's clear", {Pixel(5, 5, 15), Pixel(639, 349, 7), Pixel(0, 0, 1), Blacken()}},
      {"a point in colour 0 on a lit one", {Pixel(5, 5, 15), Pixel(5, 5, 0), Blacken(), Pixel(6, 5, 2)}},
      {"points read whole, then more, then the star field's clear",
       {Pixel(5, 5, 15), ReadWhole(), Pixel(6, 6, 7), Pixel(5, 5, 0), ReadWhole(), Pixel(9, 9, 3), Blacken(),
        Pixel(5, 5, 2)}},
      {"points partly blackened, then more",
       {Pixel(5, 5, 15), Pixel(5, 5, 9), Pixel(300, 200, 7), Pixel(6, 40, 8), Rect(0, 0, 10, 10, 0),
        Rect(300, 0, 300, 349, 0), Pixel(7, 7, 1), Blacken()}},
      {"a glyph over points, partly blackened",
       {Pixel(12, 20, 15), Text(2, 2, "\xF9"), Rect(8, 14, 11, 27, 0), Blacken()}},
      {"the falling dot over points on its lit and dark pixels, then more points",
       {Pixel(11, 19, 15), Pixel(8, 14, 9), Pixel(8, 14, 3), Pixel(40, 40, 7), Text(2, 2, "\xF9"), Pixel(8, 15, 2),
        Blacken(), Text(3, 2, "\xF9"), Blacken()}},
      {"a glyph over points read whole", {Pixel(12, 20, 15), ReadWhole(), Colour(4), Text(2, 2, "\xF9"), Blacken()}},
      {"a glyph on a page nearly full of points",
       {[](Adapter& a) {
          // The colours run from 1 to 15, so each point is lit. The count brings the page close to
          // its limit of points before the glyph adds its own.
          for (int i = 0; i < 16380; ++i) SetPixel(a, (i * 7) % 640, (i * 13) % 350, 1 + i % 15);
        },
        Text(2, 2, "\xF9"), Blacken()}},
      {"more points than a page of points holds, then a clear",
       {[](Adapter& a) {
          // The positions repeat only after 22400 steps, the least common multiple of 640 and 350,
          // so these are 20000 different pixels and not points plotted over one another.
          for (int i = 0; i < 20000; ++i) SetPixel(a, (i * 7) % 640, (i * 13) % 350, 1 + i % 15);
        },
        Rect(0, 0, 320, 349, 0), Blacken(), Pixel(1, 1, 4), Rect(0, 0, 5, 5, 0)}},
      {"a rectangle, part of it blackened", {Rect(10, 10, 100, 50, 4), Rect(50, 20, 200, 30, 0)}},
      {"a black rectangle inside a row's span", {Pixel(10, 3, 9), Pixel(90, 3, 9), Rect(20, 0, 80, 9, 0)}},
      {"a black rectangle covering some rows whole", {Rect(0, 0, 639, 20, 6), Rect(0, 5, 639, 10, 0), Blacken()}},
      {"ClearScreen after drawing", {Rect(300, 100, 320, 340, 12), Pixel(1, 1, 3), Clear(), Pixel(2, 2, 3)}},
      {"text in graphics, then a clear", {Text(3, 5, "Hi"), Text(25, 79, "ab"), Clear(), Text(1, 1, "x")}},
      {"text in colour 0 over a rectangle", {Rect(0, 0, 100, 30, 8), Colour(0), Text(1, 2, "ab"), Blacken()}},
      {"text scrolled up a row, then a clear", {Text(25, 79, "xyz"), Blacken(), Text(25, 79, "xyz"), Clear()}},
      {"scrolling a full page", {Rect(0, 0, 639, 349, 5), Text(25, 80, "ab"), Rect(0, 0, 639, 300, 0)}},
      {"drawing on one page, clearing the other",
       {Rect(0, 0, 50, 50, 14), Pages(0, 1), Rect(20, 20, 70, 70, 13), Blacken(), Pages(1, 0), Pixel(3, 3, 1)}},
      {"the first graphics mode clears both pages",
       {Rect(0, 0, 9, 9, 2), [](Adapter& a) { SetTextMode(a); }, Pages(1, 0), Pixel(4, 4, 4)}},
  };
  for (const ClearCase& test : cases) {
    Adapter kept;
    Adapter swept;
    SetGraphicsPages(kept, 1, 0);
    SetGraphicsPages(swept, 1, 0);
    for (std::size_t step = 0; step < test.steps.size(); ++step) {
      test.steps[step](kept);
      // The widening comes before the step, so that a clear in this step already meets full rows
      // on the second adapter. Done after it, a clear would work from the spans left by drawing.
      SweepWholePages(swept);
      test.steps[step](swept);
      ASSERT_EQ(PagesAsShown(kept), PagesAsShown(swept)) << test.what << ", step " << step + 1;
      // Equal pixels are not enough: a span that is too narrow shows up here at once, before a
      // later clear leaves something behind.
      ASSERT_TRUE(SpansCoverTheLitPixels(kept)) << test.what << ", step " << step + 1;
    }
  }
}

TEST(Adapter, TheFallingDotOverAStarFieldLeavesThePageOfPoints) {
  Adapter adapter;
  SetGraphicsPages(adapter, 1, 0);
  for (int i = 0; i < 300; ++i) SetPixel(adapter, (i * 37) % 640, (i * 11) % 350, 7);
  Locate(adapter, 2, 2);
  WriteText(adapter, "\xF9");
  // Page 1 is the draw page set above. Its memory is looked at directly below, since DrawnPage
  // gives the points as pixels and could not tell the two states apart.
  EXPECT_TRUE(adapter.drawn[1].only_plotted);
  for (const std::uint8_t pixel : adapter.pages[1]) ASSERT_EQ(pixel, 0);  // its memory untouched
}

TEST(Adapter, TextModeAfterGraphicsClearsAndResetsColours) {
  Adapter adapter;
  // The cell is changed directly, without a drawing call, so it shows whether SetTextMode cleared
  // the screen.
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
