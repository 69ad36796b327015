#include "console/terminal/cell_screen.h"

#include <algorithm>
#include <array>
#include <bit>

#include "console/codepage.h"
#include "console/palette.h"
#include "console/terminal/terminal_colours.h"

namespace console {
namespace {

const std::array<std::uint8_t, 16>& Xterm256Palette() {
  static const std::array<std::uint8_t, 16> table = [] {
    std::array<std::uint8_t, 16> result{};
    for (std::size_t i = 0; i < 16; ++i) result[i] = static_cast<std::uint8_t>(NearestXterm256(kPalette[i]));
    return result;
  }();
  return table;
}

int DecimalLength(int value) {
  if (value < 10) return 1;
  if (value < 100) return 2;
  if (value < 1000) return 3;
  return 3 + DecimalLength(value / 1000);
}

// "CSI n C" style moves leave out the count when it is 1.
int RelativeMoveLength(int count) { return 3 + (count > 1 ? DecimalLength(count) : 0); }

// A relative move of `count` cells: "CSI n C" forward, "CSI n D" back.
void AddRelativeMove(FrameWriter& out, int count, char direction) {
  out.Add("\x1b[");
  if (count > 1) out.AddDecimal(count);
  out.Add(direction);
}

}  // namespace

bool CellScreen::Prepare(TerminalSize size, const TerminalTraits& traits, int origin_row, int origin_column) {
  if (size != size_ || traits != traits_ || origin_row != origin_row_ || origin_column != origin_column_) {
    front_valid_ = false;
  }
  size_ = size;
  traits_ = traits;
  origin_row_ = origin_row;
  origin_column_ = origin_column;
  return front_valid_;
}

void CellScreen::Write(WriteOrder order, bool only_marked, std::string& frame) {
  FrameWriter out(frame);
  const bool marked_only = only_marked && front_valid_;  // a cleared terminal differs wherever the back is lit
  if (!front_valid_) ClearTerminal(out);
  FindChanged(marked_only);
  if (order == WriteOrder::Reading) {
    WriteCells(out, changed_);
  } else {
    WriteChangedByColour(out);
  }
}

void CellScreen::ClearTerminal(FrameWriter& out) {
  // Clear to black and diff against that: blank cells then cost nothing.
  for (CellGrid::Slot& slot : back_.slots) slot.shown = TerminalCell{};
  out.Add("\x1b[0m");
  pen_foreground_ = -1;
  pen_background_ = -1;
  pen_bold_ = 0;
  SetPen(out, TerminalCell{});
  out.Add("\x1b[2J");
  cursor_row_ = -1;
  cursor_column_ = -1;
  front_valid_ = true;
}

void CellScreen::FindChanged(bool marked_only) {
  const std::size_t cells = back_.slots.size();
  changed_.clear();
  if (changed_.capacity() < cells) changed_.reserve(cells);  // once per size: frames allocate nothing
  if (marked_only) {
    // Only the cells written since the last frame: the work follows what changed, not the terminal's size.
    for (const std::uint32_t cell : back_.marked) {
      back_.marks[cell / 64] = 0;
      if (back_.slots[cell].wanted != back_.slots[cell].shown) changed_.push_back(cell);
    }
    back_.marked.clear();
    // Into reading order; the composer marks its cells in that order already.
    if (!std::is_sorted(changed_.begin(), changed_.end())) std::sort(changed_.begin(), changed_.end());
    return;
  }
  for (std::size_t cell = 0; cell < cells; ++cell) {
    if (back_.slots[cell].wanted != back_.slots[cell].shown) changed_.push_back(static_cast<std::uint32_t>(cell));
  }
  std::fill(back_.marks.begin(), back_.marks.end(), 0);  // every cell was looked at
  back_.marked.clear();
}

void CellScreen::WriteCells(FrameWriter& out, const std::vector<std::uint32_t>& cells) {
  const auto columns = static_cast<std::uint32_t>(size_.columns);
  for (const std::uint32_t cell : cells) {
    const TerminalCell& wanted = back_.slots[cell].wanted;
    TerminalCell& shown = back_.slots[cell].shown;
    if (wanted == shown) continue;  // listed twice
    WriteCell(out, static_cast<int>(cell / columns), static_cast<int>(cell % columns), wanted);
    shown = wanted;
  }
}

void CellScreen::WriteChangedByColour(FrameWriter& out) {
  // Stars of three or four colours lie scattered over the field, so in reading
  // order nearly every star would change the colour, which costs more than a
  // cursor move. Instead each colour goes in one pass: first the colour the
  // terminal already has, with the blanks (which need none), then the others.
  // The passes are one list, the changed cells sorted by pass (by counting).
  const auto is_blank = [](const TerminalCell& cell) { return cell.glyph == U' '; };
  std::uint32_t colours = 0;  // bit c: a changed cell of colour c
  for (const std::uint32_t cell : changed_) {
    const TerminalCell& wanted = back_.slots[cell].wanted;
    if (!is_blank(wanted)) colours |= 1U << wanted.foreground;
  }
  const bool pen_colour_first = pen_foreground_ >= 0 && (colours & (1U << pen_foreground_)) != 0;
  const int first = pen_colour_first ? pen_foreground_ : (colours != 0 ? std::countr_zero(colours) : 0);
  std::array<std::uint8_t, 16> pass_of_colour{};  // the first colour's (and the blanks') pass is 0
  int passes = 1;
  for (std::uint32_t rest = colours & ~(1U << first); rest != 0; rest &= rest - 1) {
    pass_of_colour[static_cast<std::size_t>(std::countr_zero(rest))] = static_cast<std::uint8_t>(passes++);
  }
  const auto pass_of = [&](std::uint32_t cell) -> std::size_t {
    const TerminalCell& wanted = back_.slots[cell].wanted;
    return is_blank(wanted) ? 0 : pass_of_colour[wanted.foreground];
  };
  std::array<std::uint32_t, 17> pass_start{};
  for (const std::uint32_t cell : changed_) ++pass_start[pass_of(cell) + 1];
  for (std::size_t pass = 1; pass < pass_start.size(); ++pass) pass_start[pass] += pass_start[pass - 1];
  by_colour_.resize(changed_.size());
  for (const std::uint32_t cell : changed_) by_colour_[pass_start[pass_of(cell)]++] = cell;
  WriteCells(out, by_colour_);
}

void CellScreen::WriteCell(FrameWriter& out, int row, int column, const TerminalCell& cell) {
  MoveTo(out, row, column);
  SetPen(out, cell);
  out.AddUtf8(cell.glyph);
  cursor_row_ = row;
  cursor_column_ = column + 1;
  // Without autowrap the cursor stays in the last column; not every terminal
  // agrees where exactly, so the next cell is placed absolutely.
  if (cursor_column_ >= size_.columns) cursor_row_ = cursor_column_ = -1;
}

void CellScreen::MoveTo(FrameWriter& out, int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  // The absolute move always works; a relative one is often shorter.
  const int to_row = row + origin_row_;  // the terminal's own row and column
  const int to_column = column + origin_column_;
  const std::size_t absolute_length = 3 + (to_row > 0 || to_column > 0 ? DecimalLength(to_row + 1) : 0) +
                                      (to_column > 0 ? 1 + DecimalLength(to_column + 1) : 0);
  if (cursor_row_ >= 0 && row >= cursor_row_ && static_cast<std::size_t>(row - cursor_row_) < absolute_length) {
    // A line feed keeps the column (no output processing, no newline mode) and
    // is one byte: a few of them beat any move to another line.
    const int feeds = row - cursor_row_;
    const HorizontalMove move = PlanHorizontalMove(row, cursor_column_, column);
    if (static_cast<std::size_t>(feeds + move.length) < absolute_length) {
      out.AddRepeated('\n', static_cast<std::size_t>(feeds));
      AppendHorizontalMove(out, row, cursor_column_, move);
      cursor_row_ = row;
      cursor_column_ = column;
      return;
    }
  }
  out.Add("\x1b[");
  if (to_row > 0 || to_column > 0) out.AddDecimal(to_row + 1);
  if (to_column > 0) {
    out.Add(';');
    out.AddDecimal(to_column + 1);
  }
  out.Add('H');
  cursor_row_ = row;
  cursor_column_ = column;
}

CellScreen::HorizontalMove CellScreen::PlanHorizontalMove(int row, int from, int to) const {
  if (to == from) return {};
  if (to > from) {
    const int count = to - from;
    // Writing the few cells in between again is shorter than a move when they
    // show in the current colours.
    if (count <= 3) {
      const CellGrid::Slot* line =
          &back_.slots[static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns)];
      int bytes = 0;
      bool same_pen = true;
      for (int column = from; column < to && same_pen; ++column) {
        const TerminalCell& cell = line[column].shown;
        same_pen = cell.background == pen_background_ && (cell.glyph == U' ' || cell.foreground == pen_foreground_);
        bytes += Utf8Length(cell.glyph);
      }
      if (same_pen && bytes <= RelativeMoveLength(count)) return {HorizontalMove::Kind::Rewrite, count, bytes};
    }
    return {HorizontalMove::Kind::Forward, count, RelativeMoveLength(count)};
  }
  // Backwards: a carriage return and a forward move, or a backward move.
  const int back = from - to;
  const int via_return = 1 + (to > 0 ? RelativeMoveLength(to) : 0);
  if (via_return <= RelativeMoveLength(back)) return {HorizontalMove::Kind::ReturnAndForward, to, via_return};
  return {HorizontalMove::Kind::Back, back, RelativeMoveLength(back)};
}

void CellScreen::AppendHorizontalMove(FrameWriter& out, int row, int from, const HorizontalMove& move) const {
  switch (move.kind) {
    case HorizontalMove::Kind::None: return;
    case HorizontalMove::Kind::Rewrite: {
      const CellGrid::Slot* line =
          &back_.slots[static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns)];
      for (int column = from; column < from + move.count; ++column) out.AddUtf8(line[column].shown.glyph);
      return;
    }
    case HorizontalMove::Kind::Forward: AddRelativeMove(out, move.count, 'C'); return;
    case HorizontalMove::Kind::ReturnAndForward:
      out.Add('\r');
      if (move.count > 0) AddRelativeMove(out, move.count, 'C');
      return;
    case HorizontalMove::Kind::Back: AddRelativeMove(out, move.count, 'D'); return;
  }
}

void CellScreen::SetPen(FrameWriter& out, const TerminalCell& cell) {
  const bool foreground_shows = cell.glyph != U' ';
  const bool set_foreground = foreground_shows && pen_foreground_ != cell.foreground;
  const bool set_background = pen_background_ != cell.background;
  if (!set_foreground && !set_background) return;
  out.Add("\x1b[");
  bool first = true;
  if (set_foreground) {
    AppendColour(out, true, cell.foreground, first);
    pen_foreground_ = cell.foreground;
  }
  if (set_background) {
    AppendColour(out, false, cell.background, first);
    pen_background_ = cell.background;
  }
  out.Add('m');
}

void CellScreen::AppendColour(FrameWriter& out, bool foreground, std::uint8_t colour, bool& first) {
  auto separate = [&] {
    if (!first) out.Add(';');
    first = false;
  };
  switch (traits_.colours) {
    case ColourMode::TrueColour: {
      const Rgb rgb = kPalette[colour & 15];
      separate();
      out.Add(foreground ? "38;2;" : "48;2;");
      out.AddDecimal(rgb.r);
      out.Add(';');
      out.AddDecimal(rgb.g);
      out.Add(';');
      out.AddDecimal(rgb.b);
      return;
    }
    case ColourMode::Xterm256:
      separate();
      out.Add(foreground ? "38;5;" : "48;5;");
      out.AddDecimal(Xterm256Palette()[colour & 15]);
      return;
    case ColourMode::Ansi16: {
      const bool bright = colour >= 8;
      separate();
      out.AddDecimal((foreground ? (bright ? 90 : 30) : (bright ? 100 : 40)) + AnsiColour(colour));
      return;
    }
    case ColourMode::Ansi8:
      if (foreground) {
        const int bold = colour >= 8 ? 1 : 0;
        if (pen_bold_ != bold) {
          separate();
          out.Add(bold != 0 ? "1" : "22");
          pen_bold_ = bold;
        }
      }
      separate();
      out.AddDecimal((foreground ? 30 : 40) + AnsiColour(colour));
      return;
  }
}

}  // namespace console
