#include "console/terminal/cell_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

constexpr int kColumns = 20;
constexpr int kRows = 6;

struct Lit {
  int row;
  int column;
  char glyph = 'x';
  std::uint8_t foreground = 7;
};

// A 20x6 terminal in the 16 ANSI colours, one frame at a time.
class Terminal {
 public:
  // The bytes that turn the last frame into one with these cells lit.
  std::string Frame(const std::vector<Lit>& lit, bool only_marked = false) {
    screen_.Prepare(TerminalSize{kColumns, kRows, 0, 0}, TerminalTraits{ColourMode::Ansi16, true});
    CellGrid& grid = screen_.back();
    if (!only_marked) grid.Reset(kColumns, kRows);
    for (const Lit& cell : lit) {
      grid.Put(static_cast<std::uint32_t>(cell.row * kColumns + cell.column),
               TerminalCell{static_cast<char32_t>(cell.glyph), cell.foreground, 0});
    }
    std::string out;
    screen_.Write(WriteOrder::Reading, only_marked, out);
    return out;
  }
  CellScreen& screen() { return screen_; }

 private:
  CellScreen screen_;
};

// After a frame with one cell lit, the cursor stands just right of it; the
// next frame lights one more cell in the same colours, so its bytes are the
// move there and the glyph.
struct MoveCase {
  const char* what;
  Lit first;
  Lit next;
  std::string move;
};

TEST(CellScreen, ChoosesTheShortestCursorMove) {
  const MoveCase cases[] = {
      {"the cell right of the cursor", {1, 1}, {1, 2}, ""},
      {"two blanks in between are written again", {1, 1}, {1, 4}, "  "},
      {"four cells on: a forward move", {1, 1}, {1, 6}, "\x1b[4C"},
      {"the cell below: a line feed", {1, 1}, {2, 2}, "\n"},
      {"two rows down: two line feeds", {1, 1}, {3, 2}, "\n\n"},
      {"five rows down: still shorter than a jump", {0, 0}, {5, 1}, "\n\n\n\n\n"},
      {"five rows down and four across: the jump", {0, 0}, {5, 5}, "\x1b[6;6H"},
      {"the next line's start", {1, 1}, {2, 0}, "\n\r"},
      {"back to the line's start", {1, 5}, {1, 0}, "\r"},
      {"back two: a backward move", {1, 10}, {1, 9}, "\x1b[2D"},
      {"back near the start: return and forward", {1, 3}, {1, 1}, "\r\x1b[C"},
      {"a row up: the absolute move", {3, 1}, {1, 1}, "\x1b[2;2H"},
      {"the top-left corner", {3, 1}, {0, 0}, "\x1b[H"},
      {"after the last column the cursor is unknown", {1, kColumns - 1}, {2, 0}, "\x1b[3H"},
  };
  for (const MoveCase& test : cases) {
    Terminal terminal;
    terminal.Frame({test.first});
    EXPECT_EQ(terminal.Frame({test.first, test.next}), test.move + "x") << test.what;
  }
}

struct DiffCase {
  const char* what;
  std::vector<Lit> first;
  std::vector<Lit> second;
  std::string bytes;
};

TEST(CellScreen, WritesOnlyTheCellsThatDiffer) {
  const DiffCase cases[] = {
      {"the same frame again", {{1, 1}, {2, 5}}, {{1, 1}, {2, 5}}, ""},
      {"a cell cleared", {{1, 1}}, {}, "\x1b[D "},
      {"a cell's glyph changed", {{1, 1}}, {{1, 1, 'y'}}, "\x1b[Dy"},
      {"a cell's colour changed", {{1, 1}}, {{1, 1, 'x', 12}}, "\x1b[D\x1b[91mx"},
      {"two changed cells in reading order", {{1, 1}}, {{0, 3, 'a'}, {1, 1}, {1, 3, 'b'}}, "\x1b[1;4Ha\n\x1b[Db"},
  };
  for (const DiffCase& test : cases) {
    Terminal terminal;
    terminal.Frame(test.first);
    EXPECT_EQ(terminal.Frame(test.second), test.bytes) << test.what;
  }
}

TEST(CellScreen, AFirstFrameClearsTheTerminalAndSetsThePen) {
  Terminal terminal;
  EXPECT_EQ(terminal.Frame({{0, 0}}), "\x1b[0m\x1b[40m\x1b[2J\x1b[H\x1b[37mx");
  terminal.screen().Invalidate();
  EXPECT_EQ(terminal.Frame({{0, 0}}), "\x1b[0m\x1b[40m\x1b[2J\x1b[H\x1b[37mx") << "after Invalidate";
}

TEST(CellScreen, MarkedOnlyComparesTheMarkedCells) {
  Terminal terminal;
  terminal.Frame({{1, 1}});
  // Unmarked, so not compared: the caller promised it did not change.
  terminal.screen().back().slots[static_cast<std::size_t>(2 * kColumns)].wanted = TerminalCell{U'z', 7, 0};
  EXPECT_EQ(terminal.Frame({{1, 4}}, true), "  x");
}

}  // namespace
}  // namespace console
