/*
 * Draws on an Adapter, hands what it shows to a composer with Capture, lets Compose turn that into
 * terminal cells and compares the grid. Compose's last argument is true for the first frame on a
 * fresh grid and false for a frame on top of the last, which needs the same composer and the same
 * grid. The grid's marks tell which cells were written; a test that counts them for a second frame
 * clears them first.
 */
#include "console/terminal/terminal_composer.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>

#include "tests/console/shown.h"

namespace console {
namespace {

constexpr TerminalTraits kUtf8{ColourMode::Xterm256, true};

std::size_t MarkedCells(const CellGrid& grid) {
  std::size_t count = 0;
  // One bit a cell, so the sum of set bits is the number of cells written.
  for (const std::uint64_t word : grid.marks) count += static_cast<std::size_t>(std::popcount(word));
  return count;
}

Adapter GraphicsWithPixel(int x, int y, int colour) {
  Adapter adapter;
  SetGraphicsPages(adapter, 0, 0);
  SetPixel(adapter, x, y, colour);
  return adapter;
}

TEST(TerminalComposer, CentresTheTextScreenInTheGrid) {
  Adapter adapter;
  SetTextMode(adapter);
  SetColors(adapter, 14, 1);
  WriteText(adapter, "A");
  TerminalComposer composer;
  composer.Capture(Shown(adapter));
  CellGrid grid;
  // The 80x25 text starts at column (100 - 80) / 2 = 10 and row (31 - 25) / 2 = 3.
  const TerminalSize size{100, 31, 0, 0};
  grid.Reset(size.columns, size.rows);
  composer.Compose(grid, size, kUtf8, true);
  EXPECT_EQ(grid.At(3, 10), (TerminalCell{U'A', 14, 1}));
  EXPECT_EQ(grid.At(3, 11), (TerminalCell{U' ', 0, 0})) << "a blank cell's foreground is 0";
  EXPECT_EQ(grid.At(2, 10), TerminalCell{}) << "outside the 80x25 screen is black";
  EXPECT_FALSE(composer.text_clipped());
}

TEST(TerminalComposer, AGraphicsFrameOnTheLastTouchesOnlyTheCellsLitInEither) {
  const TerminalSize size{80, 30, 0, 0};  // the graphics area is 80x30 cells, 160x120 dots
  TerminalComposer composer;
  CellGrid grid;
  grid.Reset(size.columns, size.rows);
  composer.Capture(Shown(GraphicsWithPixel(0, 0, 15)));
  composer.Compose(grid, size, kUtf8, true);
  // Braille starts at 0x2800 and has a bit for each of a cell's 2x4 dots; the top left one is bit
  // 0.
  EXPECT_EQ(grid.At(0, 0), (TerminalCell{char32_t{0x2801}, 15, 0}));
  EXPECT_EQ(MarkedCells(grid), 1U);

  std::fill(grid.marks.begin(), grid.marks.end(), 0);
  // Dot 639 / 4 = 159 across and 349 * 120 / 350 = 119 down: cell column 79, row 29, and there the
  // bottom right dot, bit 0x80.
  composer.Capture(Shown(GraphicsWithPixel(639, 349, 12)));
  composer.Compose(grid, size, kUtf8, false);
  EXPECT_EQ(grid.At(0, 0), TerminalCell{}) << "the last frame's cell is cleared";
  EXPECT_EQ(grid.At(29, 79), (TerminalCell{char32_t{0x2880}, 12, 0}));
  EXPECT_EQ(MarkedCells(grid), 2U);
}

// A star that stays lit where it was (the far layer, most frames) costs the grid nothing.
TEST(TerminalComposer, AGraphicsFrameOnTheLastWritesOnlyTheCellsThatDiffer) {
  const TerminalSize size{80, 30, 0, 0};  // 4x~2.9 pixels a dot: (0,0)-(3,2) are one dot
  const auto frame = [](std::initializer_list<std::array<int, 3>> pixels) {
    Adapter adapter;
    SetGraphicsPages(adapter, 0, 0);
    for (const auto& [x, y, colour] : pixels) SetPixel(adapter, x, y, colour);
    return adapter;
  };
  TerminalComposer composer;
  CellGrid grid;
  grid.Reset(size.columns, size.rows);
  composer.Capture(Shown(frame({{0, 0, 15}, {100, 100, 7}, {300, 200, 8}})));
  composer.Compose(grid, size, kUtf8, true);
  EXPECT_EQ(MarkedCells(grid), 3U);

  std::fill(grid.marks.begin(), grid.marks.end(), 0);
  // (0,0) as it was; (100,100) one dot lower in its cell; (300,200) gone; (500,300) new.
  const Adapter next = frame({{0, 0, 15}, {100, 103, 7}, {500, 300, 7}});
  // Pixel row 100 is dot 34 and row 103 dot 35, both in cell row 8, so that cell changes its glyph
  // but not its place. With the one cleared and the one new, that makes the three marks.
  composer.Capture(Shown(next));
  composer.Compose(grid, size, kUtf8, false);
  EXPECT_EQ(MarkedCells(grid), 3U) << "the unchanged cell is not written";
  EXPECT_NE(grid.At(0, 0), TerminalCell{});

  // A new composer on a blank grid has no last frame to build on; the updated grid must match its
  // result cell for cell.
  TerminalComposer fresh;
  CellGrid blank;
  blank.Reset(size.columns, size.rows);
  fresh.Capture(Shown(next));
  fresh.Compose(blank, size, kUtf8, true);
  for (int row = 0; row < size.rows; ++row) {
    for (int column = 0; column < size.columns; ++column) {
      EXPECT_EQ(grid.At(row, column), blank.At(row, column)) << row << "," << column;
    }
  }
}

TEST(TerminalComposer, BrailleWithUtf8AndAsciiDotsWithout) {
  EXPECT_EQ(kBrailleDots.glyph[0xFF], char32_t{0x28FF});
  // The index is the pattern of lit dots: in ASCII these two give a point and these three a star.
  EXPECT_EQ(kAsciiDots.glyph[0x03], U'.');
  EXPECT_EQ(kAsciiDots.glyph[0x07], U'*');
  EXPECT_EQ(&GraphicsGlyphs(TerminalTraits{ColourMode::Ansi8, false}), &kAsciiDots);
  EXPECT_EQ(&GraphicsGlyphs(kUtf8), &kBrailleDots);
}

}  // namespace
}  // namespace console

namespace console {
namespace {

TEST(TerminalComposer, HalfBlocksShowTheUpperAndLowerHalfOfACell) {
  TerminalTraits blocks = kUtf8;
  blocks.graphics = GraphicsStyle::Blocks;
  EXPECT_EQ(&GraphicsGlyphs(blocks), &kBlockDots);
  const TerminalSize size{80, 30, 0, 0};  // the area is 80x30 cells, 80x60 half-block dots
  struct Case {
    int x, y;
    TerminalCell cell;
  };
  const Case cases[] = {
      {0, 0, {U'\u2580', 15, 0}},   // the top dot of the top-left cell: the upper half
      {0, 6, {U'\u2584', 15, 0}},   // 350 / 60 rows a dot: row 6 is the second dot
      {7, 10, {U'\u2584', 15, 0}},  // the lower half's last row and the cell's last column
  };
  for (const Case& c : cases) {
    TerminalComposer composer;
    CellGrid grid;
    grid.Reset(size.columns, size.rows);
    composer.Capture(Shown(GraphicsWithPixel(c.x, c.y, 15)));
    composer.Compose(grid, size, blocks, true);
    EXPECT_EQ(grid.At(0, 0), c.cell) << c.x << ", " << c.y;
  }
  // Colour 8 is dark grey and 7 light grey, so the brighter one is not the one with the higher
  // number.
  Adapter both = GraphicsWithPixel(0, 0, 8);
  SetPixel(both, 0, 6, 7);
  TerminalComposer composer;
  CellGrid grid;
  grid.Reset(size.columns, size.rows);
  composer.Capture(Shown(both));
  composer.Compose(grid, size, blocks, true);
  EXPECT_EQ(grid.At(0, 0), (TerminalCell{U'\u2588', 7, 0})) << "both halves: a full block in the brighter colour";
}

TEST(TerminalComposer, NoBrailleAnywhereInABlocksFrame) {
  TerminalTraits blocks = kUtf8;
  blocks.graphics = GraphicsStyle::Blocks;
  Adapter adapter = GraphicsWithPixel(0, 0, 15);
  // 37 and 640 share no factor, so the 400 points all differ in x and spread over the area, in
  // colours 7 and 15 by turns.
  for (int i = 0; i < 400; ++i) SetPixel(adapter, (i * 37) % 640, (i * 53) % 350, 7 + (i % 2) * 8);
  TerminalComposer composer;
  CellGrid grid;
  grid.Reset(80, 25);
  composer.Capture(Shown(adapter));
  composer.Compose(grid, TerminalSize{80, 25, 0, 0}, blocks, true);
  int lit = 0;
  for (const CellGrid::Slot& slot : grid.slots) {
    const TerminalCell& cell = slot.wanted;
    if (cell.glyph == U' ') continue;
    ++lit;
    EXPECT_TRUE(cell.glyph == U'\u2580' || cell.glyph == U'\u2584' || cell.glyph == U'\u2588')
        << static_cast<std::uint32_t>(cell.glyph);
  }
  // Without this an empty grid would pass, as the loop skips blank cells.
  EXPECT_GT(lit, 100);
}

}  // namespace
}  // namespace console
