#pragma once

#include <string>

#include "console/adapter.h"
#include "console/terminal/cell_screen.h"
#include "console/terminal/terminal_cells.h"
#include "console/terminal/terminal_colours.h"
#include "console/terminal/terminal_composer.h"

namespace console {

// Turns the adapter's visible state into the bytes that make a terminal show
// it: the composer makes the cells (text, or the shown page in braille), the
// cell screen writes the ones that differ from what the terminal shows. Pure:
// no I/O.
class TerminalRenderer {
 public:
  TerminalRenderer();

  // The bytes of one frame, wrapped in synchronized output (where the traits
  // allow) so the terminal never shows it half drawn; empty when the terminal
  // already shows it all.
  // A first frame, a new size or new traits redraw everything.
  const std::string& Render(const Adapter& adapter, TerminalSize size, const TerminalTraits& traits);
  // The last rendered state drawn again in full, at a new size or after the
  // terminal's screen was lost (resume). Empty before the first frame.
  const std::string& Redraw(TerminalSize size, const TerminalTraits& traits);
  // The terminal's screen is unknown: the next frame is drawn in full.
  void Invalidate() { screen_.Invalidate(); }

  // Whether the last frame was text cut to fit a terminal smaller than 80x25.
  bool text_clipped() const { return composer_.text_clipped(); }

  // The largest size the renderer draws; bigger terminals show this much at their top-left.
  static constexpr int kMaxColumns = 1000;
  static constexpr int kMaxRows = 500;

 private:
  const std::string& Encode(TerminalSize size, const TerminalTraits& traits);
  // The frame as cells. A pixel encoder (an image protocol) would sit beside
  // this one, taking composer_.frame() for its graphics.
  void EncodeCells(TerminalSize size, const TerminalTraits& traits);

  TerminalComposer composer_;
  CellScreen screen_;
  bool grid_holds_graphics_ = false;  // the cell screen's back cells are a graphics frame of the composer's
  std::string out_;
};

}  // namespace console
