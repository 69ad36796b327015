#include "console/font.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "tests/test_support.h"

namespace console {
namespace {

bool Ink(std::uint8_t code, int column, int row) { return GlyphPixelLit(kPcFont8x14[code], column, row); }

int InkCount(std::uint8_t code) {
  int count = 0;
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int column = 0; column < kGlyphWidth; ++column) count += Ink(code, column, row) ? 1 : 0;
  }
  return count;
}

// The rows where a glyph has ink in a given column, and the columns where it has ink in a row:
// what a neighbouring cell has to line up with.
std::set<int> RowsInkedInColumn(std::uint8_t code, int column) {
  std::set<int> rows;
  for (int row = 0; row < kGlyphHeight; ++row) {
    if (Ink(code, column, row)) rows.insert(row);
  }
  return rows;
}

std::set<int> ColumnsInkedInRow(std::uint8_t code, int row) {
  std::set<int> columns;
  for (int column = 0; column < kGlyphWidth; ++column) {
    if (Ink(code, column, row)) columns.insert(column);
  }
  return columns;
}

TEST(FontTest, BlankCodesAreBlankAndEveryOtherCodeHasAGlyph) {
  for (int code = 0; code < 256; ++code) {
    const bool blank = code == 0 || code == 32 || code == 255;
    if (blank) {
      EXPECT_EQ(InkCount(static_cast<std::uint8_t>(code)), 0) << "code " << code;
    } else {
      EXPECT_GT(InkCount(static_cast<std::uint8_t>(code)), 0) << "code " << code << " is empty";
    }
  }
}

TEST(FontTest, LettersSitOnTheBaselineAndDescendersGoBelowIt) {
  // The capital A: ink on the rows above the descender and none below.
  EXPECT_GT(InkCount('A'), 10);
  for (int row = 12; row < kGlyphHeight; ++row) EXPECT_EQ(kPcFont8x14['A'][row], 0) << "row " << row;
  int lowest_capital_row = 0;
  for (int row = 0; row < kGlyphHeight; ++row) {
    if (kPcFont8x14['A'][row] != 0) lowest_capital_row = row;
  }
  for (const char letter : {'g', 'j', 'p', 'q', 'y'}) {
    bool below = false;
    for (int row = lowest_capital_row + 1; row < kGlyphHeight; ++row) below |= kPcFont8x14[letter][row] != 0;
    EXPECT_TRUE(below) << letter << " has no descender";
  }
  for (const char letter : {'A', 'H', 'x'}) {
    EXPECT_NE(kPcFont8x14[letter][lowest_capital_row], 0) << letter << " misses the baseline";
  }
}

TEST(FontTest, GlyphsAreNotMirrored) {
  // The leftmost pixel is the top bit: L's upright is on the left, its foot runs right.
  const std::set<int> upright = RowsInkedInColumn('L', 0);
  EXPECT_GE(upright.size(), 8u);
  EXPECT_TRUE(RowsInkedInColumn('L', 7).empty());
  // '/' rises to the right: its top row of ink lies right of its bottom row of ink.
  int top = -1, bottom = -1;
  for (int row = 0; row < kGlyphHeight; ++row) {
    if (kPcFont8x14['/'][row] != 0) {
      if (top < 0) top = row;
      bottom = row;
    }
  }
  ASSERT_GE(top, 0);
  EXPECT_GT(*ColumnsInkedInRow('/', top).begin(), *ColumnsInkedInRow('/', bottom).begin());
}

// How each double-line frame glyph meets its neighbours: which edges of the cell it reaches.
struct FrameGlyph {
  std::uint8_t code;
  bool left, right, up, down;
};

constexpr FrameGlyph kFrameGlyphs[] = {
    {201, false, true, false, true},  // top-left corner
    {187, true, false, false, true},  // top-right corner
    {200, false, true, true, false},  // bottom-left corner
    {188, true, false, true, false},  // bottom-right corner
    {205, true, true, false, false},  // horizontal edge
    {186, false, false, true, true},  // vertical edge
};

TEST(FontTest, DoubleLineFrameGlyphsJoinUpAcrossCells) {
  constexpr int kLast = kGlyphWidth - 1, kBottom = kGlyphHeight - 1;
  // The double horizontal stroke: two rows, reaching both sides at the same heights.
  const std::set<int> horizontal_rows = RowsInkedInColumn(205, 0);
  ASSERT_EQ(horizontal_rows.size(), 2u);
  EXPECT_EQ(RowsInkedInColumn(205, kLast), horizontal_rows);
  // The double vertical stroke: two columns, reaching top and bottom at the same places.
  const std::set<int> vertical_columns = ColumnsInkedInRow(186, 0);
  ASSERT_EQ(vertical_columns.size(), 2u);
  EXPECT_EQ(ColumnsInkedInRow(186, kBottom), vertical_columns);

  const std::set<int> none;
  for (const FrameGlyph& glyph : kFrameGlyphs) {
    SCOPED_TRACE("code " + std::to_string(glyph.code));
    EXPECT_EQ(RowsInkedInColumn(glyph.code, 0), glyph.left ? horizontal_rows : none);
    EXPECT_EQ(RowsInkedInColumn(glyph.code, kLast), glyph.right ? horizontal_rows : none);
    EXPECT_EQ(ColumnsInkedInRow(glyph.code, 0), glyph.up ? vertical_columns : none);
    EXPECT_EQ(ColumnsInkedInRow(glyph.code, kBottom), glyph.down ? vertical_columns : none);
  }
}

TEST(FontTest, SmallDotsAreSmallAndCentred) {
  for (const std::uint8_t dot : {std::uint8_t{249}, std::uint8_t{250}}) {
    SCOPED_TRACE("code " + std::to_string(dot));
    const int count = InkCount(dot);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 6);
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (!Ink(dot, column, row)) continue;
        EXPECT_TRUE(row >= 4 && row <= 9 && column >= 2 && column <= 5)
            << "ink at column " << column << ", row " << row << " is off-centre";
      }
    }
  }
}

// Where Debian's xfonts-terminus package installs the two faces the table is made from.
constexpr const char* kSourceFaces[] = {
    "/usr/share/fonts/X11/misc/ter-u14b_unicode.pcf.gz",
    "/usr/share/fonts/X11/misc/ter-u14n_unicode.pcf.gz",
};

TEST(FontTest, ConversionScriptRegeneratesTheCommittedTable) {
  for (const char* face : kSourceFaces) {
    if (!std::filesystem::exists(face)) GTEST_SKIP() << face << " is not installed";
  }
  const std::string command = "python3 '" + SourcePath("tools/make_font.py") + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string generated;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) generated.append(buffer, got);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "make_font.py failed";
  EXPECT_TRUE(generated == ReadSourceFile("console/font_8x14.cpp"))
      << "console/font_8x14.cpp differs from what tools/make_font.py makes";
}

}  // namespace
}  // namespace console
