#pragma once

#include <cstdint>
#include <vector>

#include "console/adapter.h"

namespace console {

// How colours reach the terminal.
enum class ColourMode : std::uint8_t {
  TrueColour,  // exact palette RGB
  Xterm256,    // the nearest entries of xterm's 256-colour cube and grey ramp
  Ansi16,      // the 16 ANSI colours, bright foregrounds as 90-97
  Ansi8,       // the 8 ANSI colours, bright foregrounds as bold
};

// How the graphics screen reaches the terminal.
enum class GraphicsStyle : std::uint8_t {
  Braille,  // 2x4 dots a cell
  Blocks,   // upper and lower half blocks, 1x2 a cell: fonts without braille have these
  Ascii,    // '.' and '*', for terminals without UTF-8
  Kitty,    // real pixels, kitty graphics protocol
  Sixel,    // real pixels, sixel
};

constexpr bool ShowsPixels(GraphicsStyle style) {
  return style == GraphicsStyle::Kitty || style == GraphicsStyle::Sixel;
}

// What the terminal can show, found once when the device opens.
struct TerminalTraits {
  ColourMode colours = ColourMode::Xterm256;
  bool utf8 = true;                                 // false: ASCII look-alikes for every glyph beyond ASCII
  bool synchronized_output = false;                 // frames wrapped in mode 2026, where the terminal reported it
  GraphicsStyle graphics = GraphicsStyle::Braille;  // pixels need the size in pixels too
  int picture_max_width = 0;                        // the largest picture the terminal shows (0: no limit told)
  int picture_max_height = 0;
  bool edits_pictures = false;  // kitty graphics: the terminal edits a shown image in place (kitty itself)
  friend bool operator==(const TerminalTraits&, const TerminalTraits&) = default;
};

struct TerminalSize {
  int columns = kTextColumns;
  int rows = kTextRows;
  int pixel_width = 0;  // of the whole text area; 0 when the terminal does not say
  int pixel_height = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// One character cell of the terminal.
// Four bytes: a frame's cells are read and written where they changed, all
// over a grid of thousands, so the grid's size is what a frame pays in memory.
struct TerminalCell {
  char32_t glyph : 24 = U' ';       // a code point (at most 0x10FFFF)
  std::uint8_t foreground : 4 = 0;  // palette index; 0 for blank cells, whose foreground never shows
  std::uint8_t background : 4 = 0;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};
static_assert(sizeof(TerminalCell) == 4);

// The cells a frame should show, row by row, with a mark on every cell written
// since the marks were last cleared: a frame that rewrites a few cells of the
// last one is diffed on those alone, whatever the terminal's size. Beside each
// cell lies what the terminal shows there (the screen's to keep): a frame
// compares the two in the cache line it wrote.
struct CellGrid {
  struct Slot {
    TerminalCell wanted;  // what the frame should show
    TerminalCell shown;   // what the terminal shows
  };
  int columns = 0;
  int rows = 0;
  std::vector<Slot> slots;
  std::vector<std::uint64_t> marks;   // one bit a cell
  std::vector<std::uint32_t> marked;  // the marked cells, in the order they were first written

  // All cells to show blank, none marked. What the terminal shows is kept
  // where the size stays (blank where it changes: the screen clears then).
  void Reset(int new_columns, int new_rows) {
    const std::size_t count = static_cast<std::size_t>(new_columns) * static_cast<std::size_t>(new_rows);
    if (new_columns != columns || new_rows != rows || slots.size() != count) {
      slots.assign(count, Slot{});
    } else {
      for (Slot& slot : slots) slot.wanted = TerminalCell{};
    }
    columns = new_columns;
    rows = new_rows;
    marks.assign((count + 63) / 64, 0);
    marked.clear();
  }
  void Put(std::uint32_t cell, const TerminalCell& value) {
    slots[cell].wanted = value;
    std::uint64_t& word = marks[cell / 64];
    const std::uint64_t bit = std::uint64_t{1} << (cell % 64);
    if ((word & bit) == 0) marked.push_back(cell);
    word |= bit;
  }
  // For tests: the cell at a row and column (0-based).
  const TerminalCell& At(int row, int column) const {
    return slots[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)]
        .wanted;
  }
};

}  // namespace console
