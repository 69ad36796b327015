#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/adapter.h"
#include "console/palette.h"

namespace console {

// How colours reach the terminal.
enum class ColourMode : std::uint8_t {
  TrueColour,  // exact palette RGB
  Xterm256,    // the nearest entries of xterm's 256-colour cube and grey ramp
  Ansi16,      // the 16 ANSI colours, bright foregrounds as 90-97
  Ansi8,       // the 8 ANSI colours, bright foregrounds as bold
};

// What the terminal can show, found once when the device opens.
struct TerminalTraits {
  ColourMode colours = ColourMode::Xterm256;
  bool utf8 = true;  // false: ASCII look-alikes for every glyph beyond ASCII
  friend bool operator==(const TerminalTraits&, const TerminalTraits&) = default;
};

struct TerminalSize {
  int columns = kTextColumns;
  int rows = kTextRows;
  int pixel_width = 0;  // of the whole text area; 0 when the terminal does not say
  int pixel_height = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The colour mode for the TERM and COLORTERM values (null: unset).
ColourMode ColourModeFor(const char* term, const char* colorterm);

// The xterm 256-colour entry (16-255) nearest a colour.
int NearestXterm256(Rgb colour);
// The ANSI colour (0-7) that means the same as palette colour 0-7 (blue is 4, red is 1...).
int AnsiColour(std::uint8_t palette_colour);
// A printable ASCII character that looks like a code-page-437 glyph.
char AsciiLookAlike(std::uint8_t glyph);

// The part of the terminal, in cells, that shows the 640x350 graphics: the
// largest 4:3 area, centred. Cells are taken as twice as tall as wide unless
// the terminal reports its size in pixels.
struct CellArea {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
};
CellArea GraphicsArea(TerminalSize size);

// Turns the adapter's visible state into the bytes that make a terminal show
// it. It keeps what the terminal shows (the front cells) and what it should
// show (the back cells), and writes only the cells that differ, with as few
// cursor moves and colour changes as it can. Text mode shows the 80x25 cells
// centred on black, or the top-left part when the terminal is smaller;
// graphics mode shows the shown page in braille, 2x4 dots a cell. Pure: no I/O.
class TerminalRenderer {
 public:
  TerminalRenderer();

  // The bytes of one frame, wrapped in synchronized output so the terminal
  // never shows it half drawn; empty when the terminal already shows it all.
  // A first frame, a new size or new traits redraw everything.
  const std::string& Render(const Adapter& adapter, TerminalSize size, const TerminalTraits& traits);
  // The last rendered state drawn again in full, at a new size or after the
  // terminal's screen was lost (resume). Empty before the first frame.
  const std::string& Redraw(TerminalSize size, const TerminalTraits& traits);
  // The terminal's screen is unknown: the next frame is drawn in full.
  void Invalidate() { front_valid_ = false; }

  // Whether the last frame was text cut to fit a terminal smaller than 80x25.
  bool text_clipped() const { return text_clipped_; }

  // The largest size the renderer draws; bigger terminals show this much at their top-left.
  static constexpr int kMaxColumns = 1000;
  static constexpr int kMaxRows = 500;

 private:
  struct Cell {
    char32_t glyph = ' ';
    std::uint8_t foreground = 0;  // palette index; 0 for blank cells, whose foreground never shows
    std::uint8_t background = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  struct DotRange {  // the braille dots (columns or rows) one pixel column or row falls in
    std::uint16_t first = 0;
    std::uint16_t count = 0;
  };

  void Capture(const Adapter& adapter);
  const std::string& Encode(TerminalSize size, const TerminalTraits& traits);
  void ComposeText(const TerminalTraits& traits);
  // Back cells not lit by the last graphics frame are blank; back_is_blank: all of them are.
  void ComposeGraphics(const TerminalTraits& traits, bool back_is_blank);
  // False when the geometry is the one already prepared.
  bool PrepareGraphicsGeometry();
  // Writes the changed cells of one foreground colour (kAnyColour: all of
  // them), in reading order, with the changed blanks too when asked.
  void EmitChanged(int foreground, bool blanks);
  void EmitChangedByColour();
  void Emit(int row, int column, const Cell& cell);
  void MoveTo(int row, int column);
  void AppendHorizontalMove(std::string& out, int row, int from, int to) const;
  void SetPen(const Cell& cell);
  void AppendColour(bool foreground, std::uint8_t colour, bool& first);
  void AppendNumber(int value);
  static void AppendNumberTo(std::string& out, int value);

  // What was last rendered, kept to redraw it at another size.
  bool has_source_ = false;
  DisplayMode source_mode_ = DisplayMode::Text;
  TextScreen source_text_{};
  std::vector<std::uint32_t> lit_pixels_;  // (y << 20) | (x << 4) | colour, one per non-black pixel

  // The terminal the cells are for.
  TerminalSize size_{};
  TerminalTraits traits_{};
  bool front_valid_ = false;
  std::vector<Cell> front_;
  std::vector<Cell> back_;
  bool text_clipped_ = false;

  // Graphics geometry, recomputed when the size changes.
  TerminalSize geometry_size_{0, 0, 0, 0};
  CellArea area_{};
  std::vector<DotRange> dot_columns_;  // per pixel column
  std::vector<DotRange> dot_rows_;     // per pixel row
  std::vector<std::uint8_t> dot_bits_;       // per area cell: lit braille dots
  std::vector<std::uint8_t> dot_colours_;    // per area cell: the brightest colour under it
  std::vector<std::uint32_t> lit_area_cells_;  // the area cells with dots, as the last frame lit them
  std::vector<std::uint32_t> lit_cells_;       // the same as back cells
  bool back_holds_graphics_ = false;           // the back cells are a graphics frame
  std::vector<std::uint64_t> maybe_changed_;   // one bit a back cell: lit in this frame or the last

  // The terminal's pen and cursor while encoding (-1: unknown).
  int pen_foreground_ = -1;
  int pen_background_ = -1;
  int pen_bold_ = -1;
  int cursor_row_ = -1;
  int cursor_column_ = -1;

  static constexpr int kAnyColour = -1;
  static constexpr int kNoColour = -2;  // matches no cell: a pass of blanks only

  std::vector<std::uint32_t> changed_;  // this frame's cells that differ from the terminal's, in reading order
  std::string out_;
  std::string scratch_;  // a relative cursor move, measured against the absolute one
};

}  // namespace console
