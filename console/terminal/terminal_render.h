#pragma once

#include <string>

#include "console/adapter.h"
#include "console/terminal/cell_screen.h"
#include "console/terminal/terminal_cells.h"
#include "console/terminal/terminal_colours.h"
#include "console/terminal/terminal_composer.h"
#include "console/terminal/terminal_picture.h"

namespace console {

// Turns the shown picture into the bytes that make a terminal show it: the
// composer makes the cells (text, or the shown page in the traits' glyph
// set), the cell screen writes the ones that differ from what the terminal
// shows; where the traits ask for pixels, graphics frames go to the picture
// encoder instead. Pure: no I/O.
class TerminalRenderer {
 public:
  TerminalRenderer();

  // The bytes of one frame, wrapped in synchronized output (where the traits
  // allow) so the terminal never shows it half drawn; empty when the terminal
  // already shows it all.
  // A first frame, a new size or new traits redraw everything.
  // The picture stays valid until the next Render, so a Redraw meanwhile reads it.
  const std::string& Render(const ShownPicture& picture, TerminalSize size, const TerminalTraits& traits);
  // The last rendered state drawn again in full, at a new size or after the
  // terminal's screen was lost (resume). Empty before the first frame.
  const std::string& Redraw(TerminalSize size, const TerminalTraits& traits);
  // The terminal's screen is unknown: the next frame is drawn in full.
  void Invalidate() { screen_.Invalidate(); }

  // Whether the last frame was text cut to fit a terminal smaller than 80x25.
  bool text_clipped() const { return composer_.text_clipped(); }
  // Whether the next frame may edit a kitty picture in place, and so needs the
  // shown picture's changed runs.
  bool MayEditPictureNext() const { return picture_.MayEditNext(); }

  // The most cells the renderer draws; a bigger terminal shows a region of
  // its shape this large, centred.
  static constexpr long long kMaxCells = 1'000'000;

 private:
  const std::string& Encode(TerminalSize size, const TerminalTraits& traits);
  // The frame as cells, in the region of the terminal they are drawn in.
  void EncodeCells(TerminalSize size, const TerminalTraits& traits);
  // A graphics frame (or a text screen too big for the terminal's cells) as a
  // picture on the terminal's pixel grid.
  void EncodePicture(TerminalSize size, const TerminalTraits& traits);

  TerminalComposer composer_;
  CellScreen screen_;
  bool grid_holds_graphics_ = false;  // the cell screen's back cells are a graphics frame of the composer's
  PictureEncoder picture_;
  bool picture_shown_ = false;           // the terminal shows a picture, not cells
  const ShownPicture* shown_ = nullptr;  // the last rendered
  std::vector<std::uint32_t> text_lit_;  // a text screen's lit pixels, where text is a picture
  std::string out_;
};

}  // namespace console
