#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/terminal/frame_writer.h"
#include "console/terminal/terminal_cells.h"

namespace console {

// The order changed cells are written in.
enum class WriteOrder : std::uint8_t {
  Reading,   // row by row: text comes in runs of one colour
  ByColour,  // one foreground colour at a time: stars of a few colours lie scattered
};

// The terminal's screen in the manner of front and back buffers: the front
// cells are what the terminal shows, the back cells what it should show (each
// pair side by side in the grid's slots). Write diffs the two and appends the
// bytes that change the terminal's screen into the back cells, with the
// cheapest cursor moves and colour codes it finds. Pure: no I/O.
class CellScreen {
 public:
  // Sets the terminal the next frame is for. A new size or new traits make the
  // terminal's screen unknown. Returns whether the terminal still shows the
  // last frame written (false: the next Write clears it first).
  // origin: where the cells' top-left corner lies on the terminal, when they
  // are a centred region of a larger one.
  bool Prepare(TerminalSize size, const TerminalTraits& traits, int origin_row = 0, int origin_column = 0);
  // The terminal's screen is unknown: the next Write clears it and draws all.
  void Invalidate() { front_valid_ = false; }
  // Something else moved the terminal's cursor: the next cell is placed absolutely.
  void ForgetCursor() { cursor_row_ = cursor_column_ = -1; }

  // What the next Write should leave on the terminal. Its size is the caller's
  // to set (CellGrid::Reset) to the prepared size.
  CellGrid& back() { return back_; }
  const CellGrid& back() const { return back_; }
  const TerminalSize& size() const { return size_; }

  // Appends the bytes that make the terminal show the back cells, and clears
  // their marks. only_marked: no unmarked back cell can differ from the
  // terminal's, so only the marked ones are compared.
  void Write(WriteOrder order, bool only_marked, std::string& out);

 private:
  void ClearTerminal(FrameWriter& out);
  void FindChanged(bool only_marked);
  // Writes the listed cells that differ from the terminal's, in the list's order.
  void WriteCells(FrameWriter& out, const std::vector<std::uint32_t>& cells);
  void WriteChangedByColour(FrameWriter& out);
  void WriteCell(FrameWriter& out, int row, int column, const TerminalCell& cell);
  void MoveTo(FrameWriter& out, int row, int column);
  // How the cursor goes from one column to another of a row, and the bytes that takes.
  struct HorizontalMove {
    enum class Kind : std::uint8_t { None, Rewrite, Forward, ReturnAndForward, Back } kind = Kind::None;
    int count = 0;   // the cells rewritten or moved over (for ReturnAndForward, those after the return)
    int length = 0;  // bytes
  };
  HorizontalMove PlanHorizontalMove(int row, int from, int to) const;
  void AppendHorizontalMove(FrameWriter& out, int row, int from, const HorizontalMove& move) const;
  void SetPen(FrameWriter& out, const TerminalCell& cell);
  void AppendColour(FrameWriter& out, bool foreground, std::uint8_t colour, bool& first);

  TerminalSize size_{};
  TerminalTraits traits_{};
  int origin_row_ = 0;
  int origin_column_ = 0;
  bool front_valid_ = false;
  CellGrid back_;

  // The terminal's pen and cursor while writing (-1: unknown).
  int pen_foreground_ = -1;
  int pen_background_ = -1;
  int pen_bold_ = -1;
  int cursor_row_ = -1;
  int cursor_column_ = -1;

  std::vector<std::uint32_t> changed_;    // the back cells that differ from the front, in reading order
  std::vector<std::uint32_t> by_colour_;  // the changed cells in the order WriteChangedByColour writes them
};

}  // namespace console
