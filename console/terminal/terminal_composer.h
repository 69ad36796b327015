#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/adapter.h"
#include "console/shown_picture.h"
#include "console/terminal/terminal_cells.h"

namespace console {

// A printable ASCII character that looks like a code-page-437 glyph.
char AsciiLookAlike(std::uint8_t glyph);

// The part of the terminal, in cells, that shows the 640x350 graphics: the
// picture's fit (picture_scale.h) on the text area, in whole cells. Cells are
// taken as twice as tall as wide unless the terminal reports its size in pixels.
struct CellArea {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
};
CellArea GraphicsArea(TerminalSize size);

// The shown picture as a terminal frame is made from it: the text screen, or
// the shown page's lit pixels (PackLitPixel; the star field lights a few
// hundred of 224,000). Kept between frames, so a resize redraws from it; an
// encoder of pixels rather than cells takes its graphics from here too.
struct CapturedFrame {
  bool valid = false;  // false until the first capture
  DisplayMode mode = DisplayMode::Text;
  TextScreen text{};
  std::vector<std::uint32_t> lit_pixels;  // in reading order

  void Capture(const ShownPicture& picture);
};

// How graphics become character cells: each cell is a grid of dots (at most
// 2 across and 4 down), a dot lit when any pixel under it is; the glyph shows
// the lit dots. Another set (block elements, say) is another two tables.
struct DotGlyphSet {
  int dots_across;  // a power of two, as is dots_down
  int dots_down;
  std::uint8_t bit[4][2];           // the bit of each dot, [row][column] within a cell
  std::array<char32_t, 256> glyph;  // the glyph of a cell by its lit dots (never none)
};
extern const DotGlyphSet kBrailleDots;  // U+2800-U+28FF: 2x4 dots, one a pixel of the pattern
extern const DotGlyphSet kAsciiDots;    // the same dots as '.' (one or two lit) or '*'
extern const DotGlyphSet kBlockDots;    // 1x2 dots: the upper half block, the lower, the full block

// The glyph sets a terminal gets: the traits' dots (braille where pixels are
// not cells), ASCII look-alikes without UTF-8.
const DotGlyphSet& GraphicsGlyphs(const TerminalTraits& traits);
char32_t TextGlyph(std::uint8_t code, const TerminalTraits& traits);

// Turns a captured frame into the cells a terminal shows. Text shows the 80x25
// cells centred on black, or the top-left part when the terminal is smaller;
// graphics show the page in the largest centred 4:3 area, each cell taking the
// brightest colour under it. Pure: no I/O.
class TerminalComposer {
 public:
  TerminalComposer();

  void Capture(const ShownPicture& picture) { frame_.Capture(picture); }
  const CapturedFrame& frame() const { return frame_; }

  // Writes the captured frame into the grid, which has the terminal's size.
  // grid_is_blank: every cell is blank; otherwise the grid holds the graphics
  // frame this composer wrote last, and only the cells that differ from it
  // are written (and marked).
  void Compose(CellGrid& grid, TerminalSize size, const TerminalTraits& traits, bool grid_is_blank);

  // Whether the last frame was text cut to fit a terminal smaller than 80x25.
  bool text_clipped() const { return text_clipped_; }

 private:
  // A lit dot: its cell in the grid, its bit in the cell and its colour, in one word that sorts by cell.
  static constexpr std::uint64_t LitDot(std::uint32_t cell, std::uint8_t bit, std::uint8_t colour) {
    return std::uint64_t{cell} << 16 | std::uint64_t{bit} << 8 | colour;
  }
  static constexpr std::uint32_t LitDotCell(std::uint64_t dot) { return static_cast<std::uint32_t>(dot >> 16); }
  static constexpr std::size_t kFewLitDots = 512;  // sorted by insertion
  struct LitCell {                                 // a grid cell graphics lit, and what it shows
    std::uint32_t cell = 0;
    TerminalCell look;
  };

  void ComposeText(CellGrid& grid, const TerminalTraits& traits);
  void ComposeGraphics(CellGrid& grid, TerminalSize size, const DotGlyphSet& glyphs, bool grid_is_blank);
  void PrepareGeometry(TerminalSize size, const DotGlyphSet& glyphs);
  // Each lit pixel's dots (LitDot), in the pixels' order.
  void LightDots(int grid_columns, const DotGlyphSet& glyphs);
  // The lit dots by cell, each cell's dots and brightest colour as one.
  void GatherLitCells(const DotGlyphSet& glyphs);
  // Into the grid, where the cells now lit differ from the last frame's.
  void PutChangedCells(CellGrid& grid);

  CapturedFrame frame_;
  bool text_clipped_ = false;

  // Graphics geometry, recomputed when the size or the glyph set changes.
  TerminalSize geometry_size_{0, 0, 0, 0};
  const DotGlyphSet* geometry_glyphs_ = nullptr;
  CellArea area_{};
  std::vector<std::uint64_t> lit_dots_;  // LitDot
  std::vector<LitCell> lit_cells_;       // the cells the last frame lit, by cell
  std::vector<LitCell> next_lit_cells_;  // this frame's
};

}  // namespace console
