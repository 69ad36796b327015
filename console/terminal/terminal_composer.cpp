#include "console/terminal/terminal_composer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "console/codepage.h"
#include "console/nearly_ordered.h"
#include "console/palette.h"
#include "console/picture_scale.h"

namespace console {
namespace {

constexpr char32_t BrailleGlyph(int bits) { return char32_t{0x2800} + static_cast<char32_t>(bits); }
constexpr char32_t AsciiDotGlyph(int bits) { return std::popcount(static_cast<unsigned>(bits)) <= 2 ? U'.' : U'*'; }

template <typename GlyphOf>
constexpr std::array<char32_t, 256> GlyphTable(GlyphOf glyph_of) {
  std::array<char32_t, 256> table{};
  for (int bits = 0; bits < 256; ++bits) table[static_cast<std::size_t>(bits)] = glyph_of(bits);
  return table;
}

}  // namespace

// Braille's dot bits, [row][column]: the pattern's bits are the code point's low byte.
constexpr DotGlyphSet kBrailleDots = {
    2, 4, {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}}, GlyphTable(BrailleGlyph)};
constexpr DotGlyphSet kAsciiDots = {
    2, 4, {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}}, GlyphTable(AsciiDotGlyph)};

// Half blocks are in code page 437 and so in the Linux console's fonts.
constexpr DotGlyphSet kBlockDots = {1, 2, {{0x01, 0}, {0x02, 0}, {0, 0}, {0, 0}}, GlyphTable([](int bits) {
                                      return bits == 1 ? U'\u2580' : bits == 2 ? U'\u2584' : U'\u2588';
                                    })};

static_assert(std::has_single_bit(static_cast<unsigned>(kBrailleDots.dots_across)) &&
              std::has_single_bit(static_cast<unsigned>(kBrailleDots.dots_down)) &&
              std::has_single_bit(static_cast<unsigned>(kBlockDots.dots_across)) &&
              std::has_single_bit(static_cast<unsigned>(kBlockDots.dots_down)) &&
              kAsciiDots.dots_across == kBrailleDots.dots_across && kAsciiDots.dots_down == kBrailleDots.dots_down);

const DotGlyphSet& GraphicsGlyphs(const TerminalTraits& traits) {
  if (!traits.utf8 || traits.graphics == GraphicsStyle::Ascii) return kAsciiDots;
  return traits.graphics == GraphicsStyle::Blocks ? kBlockDots : kBrailleDots;
}

char32_t TextGlyph(std::uint8_t code, const TerminalTraits& traits) {
  return traits.utf8 ? Cp437ToUnicode(code) : static_cast<char32_t>(AsciiLookAlike(code));
}

char AsciiLookAlike(std::uint8_t glyph) {
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<char>(glyph);
  // Codes 0-31: faces, card suits, notes, arrows and triangles.
  static constexpr char kLow[] = " oo****.ooooodd*><|!PS-|^v><L-^v";
  // Codes 128-255: accented letters, shades, single and double lines, blocks, Greek, maths.
  // clang-format off
  static constexpr char kHigh[] =
      "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>"
      ".:#|++++++|+++++" "++++-++++++++=++" "+++++++++++#####"
      "aBGpSsutFTOd8fen" "=+><||/=o..vn2# ";
  // clang-format on
  static_assert(sizeof(kLow) == 33 && sizeof(kHigh) == 129);
  if (glyph < 0x20) return kLow[glyph];
  if (glyph == 0x7F) return '^';  // the house
  return kHigh[glyph - 0x80];
}

CellArea GraphicsArea(TerminalSize size) {
  const int columns = std::max(size.columns, 1);
  const int rows = std::max(size.rows, 1);
  // The text area in pixels, or in half cells where the terminal does not say: cells twice as tall as wide.
  const bool told = size.pixel_width > 0 && size.pixel_height > 0;
  const int width = told ? size.pixel_width : columns;
  const int height = told ? size.pixel_height : 2 * rows;
  const PixelRect fit = FitPicture(width, height);
  CellArea area;
  area.columns = static_cast<int>(std::lround(static_cast<double>(fit.width) * columns / width));
  area.rows = static_cast<int>(std::lround(static_cast<double>(fit.height) * rows / height));
  area.columns = std::clamp(area.columns, 1, columns);
  area.rows = std::clamp(area.rows, 1, rows);
  area.left = (columns - area.columns) / 2;
  area.top = (rows - area.rows) / 2;
  return area;
}

void CapturedFrame::Capture(const ShownPicture& picture) {
  valid = true;
  mode = picture.mode;
  if (picture.mode == DisplayMode::Text) {
    text = *picture.text;
    return;
  }
  // Only the lit pixels are kept: the cheap input of the downsampling, a few
  // hundred of 224,000 pixels in the star field.
  lit_pixels.clear();
  CollectLitPixels(picture, lit_pixels);
}

TerminalComposer::TerminalComposer() {
  frame_.lit_pixels.reserve(4096);
  lit_dots_.reserve(4096);
  lit_cells_.reserve(4096);
  next_lit_cells_.reserve(4096);
}

void TerminalComposer::Compose(CellGrid& grid, TerminalSize size, const TerminalTraits& traits, bool grid_is_blank) {
  if (frame_.mode == DisplayMode::Text) {
    ComposeText(grid, traits);
  } else {
    ComposeGraphics(grid, size, GraphicsGlyphs(traits), grid_is_blank);
  }
}

void TerminalComposer::ComposeText(CellGrid& grid, const TerminalTraits& traits) {
  const int columns = grid.columns;
  const int rows = grid.rows;
  text_clipped_ = columns < kTextColumns || rows < kTextRows;
  const int left = std::max(0, (columns - kTextColumns) / 2);
  const int top = std::max(0, (rows - kTextRows) / 2);
  const int shown_columns = std::min(kTextColumns, columns);
  const int shown_rows = std::min(kTextRows, rows);
  for (int row = 0; row < shown_rows; ++row) {
    const auto line = static_cast<std::uint32_t>((top + row) * columns + left);
    for (int column = 0; column < shown_columns; ++column) {
      const TextCell& cell = frame_.text[static_cast<std::size_t>(row * kTextColumns + column)];
      const char32_t glyph = TextGlyph(cell.glyph, traits);
      const auto background = static_cast<std::uint8_t>(cell.background & 7);
      grid.Put(line + static_cast<std::uint32_t>(column),
               glyph == U' ' ? TerminalCell{U' ', 0, background}
                             : TerminalCell{glyph, static_cast<std::uint8_t>(cell.foreground & 15), background});
    }
  }
}

void TerminalComposer::PrepareGeometry(TerminalSize size, const DotGlyphSet& glyphs) {
  if (geometry_size_ == size && geometry_glyphs_ == &glyphs) return;
  geometry_size_ = size;
  geometry_glyphs_ = &glyphs;
  area_ = GraphicsArea(size);
  lit_cells_.clear();
}

void TerminalComposer::ComposeGraphics(CellGrid& grid, TerminalSize size, const DotGlyphSet& glyphs,
                                       bool grid_is_blank) {
  text_clipped_ = false;
  PrepareGeometry(size, glyphs);
  if (grid_is_blank) lit_cells_.clear();  // nothing the last frame lit is there
  LightDots(grid.columns, glyphs);
  GatherLitCells(glyphs);
  PutChangedCells(grid);
}

void TerminalComposer::LightDots(int grid_columns, const DotGlyphSet& glyphs) {
  // A cell's dots across and down are powers of two: a dot's cell and its
  // place in the cell are a shift and a mask. A pixel's dots are found by a
  // multiply, where a table of every pixel column would be read all over.
  const int across_shift = std::countr_zero(static_cast<unsigned>(glyphs.dots_across));
  const int down_shift = std::countr_zero(static_cast<unsigned>(glyphs.dots_down));
  const int across_mask = glyphs.dots_across - 1;
  const int down_mask = glyphs.dots_down - 1;
  const int dots_wide = area_.columns * glyphs.dots_across;
  const int dots_high = area_.rows * glyphs.dots_down;
  const auto dot_of = [&](int dx, int dy, std::uint8_t colour) {
    const auto cell =
        static_cast<std::uint32_t>((area_.top + (dy >> down_shift)) * grid_columns + area_.left + (dx >> across_shift));
    return LitDot(cell, glyphs.bit[dy & down_mask][dx & across_mask], colour);
  };
  const std::vector<std::uint32_t>& pixels = frame_.lit_pixels;
  if (dots_wide > 0 && dots_high > 0 && dots_wide <= kScreenWidth && dots_high <= kScreenHeight) {
    // Fewer dots than pixels both ways: each pixel lies under exactly one.
    lit_dots_.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::uint32_t pixel = pixels[i];
      lit_dots_[i] = dot_of(TargetsOfSource(LitPixelX(pixel), dots_wide, kScreenWidth).first,
                            TargetsOfSource(LitPixelY(pixel), dots_high, kScreenHeight).first, LitPixelColour(pixel));
    }
    return;
  }
  lit_dots_.clear();
  for (const std::uint32_t pixel : pixels) {
    const SourceSpan across = TargetsOfSource(LitPixelX(pixel), dots_wide, kScreenWidth);
    const SourceSpan down = TargetsOfSource(LitPixelY(pixel), dots_high, kScreenHeight);
    for (int dy = down.first; dy < down.end; ++dy) {
      for (int dx = across.first; dx < across.end; ++dx) lit_dots_.push_back(dot_of(dx, dy, LitPixelColour(pixel)));
    }
  }
}

void TerminalComposer::GatherLitCells(const DotGlyphSet& glyphs) {
  // By cell. The pixels came in reading order, so a few dots (a star field's)
  // are nearly sorted already and an insertion sort has little to move. No
  // two palette colours are as bright, so the order within a cell does not matter.
  SortNearlyOrdered(std::span<std::uint64_t>(lit_dots_), kFewLitDots);
  next_lit_cells_.clear();
  for (std::size_t i = 0; i < lit_dots_.size();) {
    const std::uint32_t cell = LitDotCell(lit_dots_[i]);
    std::uint8_t bits = 0;
    std::uint8_t colour = 0;
    for (; i < lit_dots_.size() && LitDotCell(lit_dots_[i]) == cell; ++i) {
      bits |= static_cast<std::uint8_t>(lit_dots_[i] >> 8);
      const auto dot_colour = static_cast<std::uint8_t>(lit_dots_[i] & 0xFF);
      if (Brighter(dot_colour, colour)) colour = dot_colour;
    }
    next_lit_cells_.push_back(LitCell{cell, TerminalCell{glyphs.glyph[bits], colour, 0}});
  }
}

void TerminalComposer::PutChangedCells(CellGrid& grid) {
  // The grid holds the cells the last frame lit; only the cells that differ
  // now are written (and marked), the rest of the grid is not touched.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < lit_cells_.size() || j < next_lit_cells_.size()) {
    if (j == next_lit_cells_.size() || (i < lit_cells_.size() && lit_cells_[i].cell < next_lit_cells_[j].cell)) {
      grid.Put(lit_cells_[i++].cell, TerminalCell{});
    } else if (i == lit_cells_.size() || next_lit_cells_[j].cell < lit_cells_[i].cell) {
      grid.Put(next_lit_cells_[j].cell, next_lit_cells_[j].look);
      ++j;
    } else {
      if (!(lit_cells_[i].look == next_lit_cells_[j].look)) grid.Put(next_lit_cells_[j].cell, next_lit_cells_[j].look);
      ++i;
      ++j;
    }
  }
  lit_cells_.swap(next_lit_cells_);
}

}  // namespace console
