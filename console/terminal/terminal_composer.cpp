#include "console/terminal/terminal_composer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "console/codepage.h"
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
  dot_columns_.resize(kScreenWidth);
  dot_rows_.resize(kScreenHeight);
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
  // Each dot covers a run of pixels (at least one); a pixel lies under every
  // dot whose run holds it, so no lit pixel falls between dots.
  auto map_pixels = [](std::vector<DotRange>& ranges, int pixels, int dots) {
    std::fill(ranges.begin(), ranges.end(), DotRange{});
    for (int dot = 0; dot < dots; ++dot) {
      const SourceSpan span = SourceSpanOf(dot, dots, pixels);
      for (int pixel = span.first; pixel < span.end && pixel < pixels; ++pixel) {
        DotRange& range = ranges[static_cast<std::size_t>(pixel)];
        if (range.count == 0) range.first = static_cast<std::uint16_t>(dot);
        ++range.count;
      }
    }
  };
  auto place_dots = [](std::vector<DotPlace>& places, int dots, int per_cell, int cell_stride) {
    places.resize(static_cast<std::size_t>(dots));
    for (int dot = 0; dot < dots; ++dot) {
      places[static_cast<std::size_t>(dot)] = {static_cast<std::uint32_t>(dot / per_cell * cell_stride),
                                               static_cast<std::uint8_t>(dot % per_cell)};
    }
  };
  map_pixels(dot_columns_, kScreenWidth, area_.columns * glyphs.dots_across);
  map_pixels(dot_rows_, kScreenHeight, area_.rows * glyphs.dots_down);
  place_dots(column_places_, area_.columns * glyphs.dots_across, glyphs.dots_across, 1);
  place_dots(row_places_, area_.rows * glyphs.dots_down, glyphs.dots_down, area_.columns);
  const std::size_t area_cells = static_cast<std::size_t>(area_.columns) * static_cast<std::size_t>(area_.rows);
  dot_cells_.assign(area_cells, DotCell{});
  lit_area_cells_.clear();
  lit_area_cells_.reserve(area_cells);
  lit_cells_.clear();
  lit_cells_.reserve(area_cells);
}

void TerminalComposer::ComposeGraphics(CellGrid& grid, TerminalSize size, const DotGlyphSet& glyphs,
                                       bool grid_is_blank) {
  text_clipped_ = false;
  PrepareGeometry(size, glyphs);
  ClearLastGraphics(grid, grid_is_blank);
  LightDots(glyphs);
  PutLitCells(grid, glyphs);
}

void TerminalComposer::ClearLastGraphics(CellGrid& grid, bool grid_is_blank) {
  // Only the cells the last frame lit hold anything: they are cleared, here
  // and in the grid, where they are marked as maybe changed.
  for (const std::uint32_t cell : lit_area_cells_) dot_cells_[cell] = DotCell{};
  lit_area_cells_.clear();
  if (!grid_is_blank) {
    for (const std::uint32_t cell : lit_cells_) grid.Put(cell, TerminalCell{});
  }
  lit_cells_.clear();
}

void TerminalComposer::LightDots(const DotGlyphSet& glyphs) {
  for (const std::uint32_t pixel : frame_.lit_pixels) {
    const std::uint8_t colour = LitPixelColour(pixel);
    const DotRange across = dot_columns_[static_cast<std::size_t>(LitPixelX(pixel))];
    const DotRange down = dot_rows_[static_cast<std::size_t>(LitPixelY(pixel))];
    for (int dy = down.first; dy < down.first + down.count; ++dy) {
      const DotPlace row = row_places_[static_cast<std::size_t>(dy)];
      for (int dx = across.first; dx < across.first + across.count; ++dx) {
        const DotPlace column = column_places_[static_cast<std::size_t>(dx)];
        const std::uint32_t cell = row.cell_offset + column.cell_offset;
        DotCell& dots = dot_cells_[cell];
        if (dots.bits == 0) lit_area_cells_.push_back(cell);
        dots.bits |= glyphs.bit[row.within][column.within];
        if (Brighter(colour, dots.colour)) dots.colour = colour;
      }
    }
  }
}

void TerminalComposer::PutLitCells(CellGrid& grid, const DotGlyphSet& glyphs) {
  const auto area_columns = static_cast<std::uint32_t>(area_.columns);
  for (const std::uint32_t area_cell : lit_area_cells_) {
    const std::uint32_t row = static_cast<std::uint32_t>(area_.top) + area_cell / area_columns;
    const std::uint32_t column = static_cast<std::uint32_t>(area_.left) + area_cell % area_columns;
    const std::uint32_t cell = row * static_cast<std::uint32_t>(grid.columns) + column;
    const DotCell dots = dot_cells_[area_cell];
    grid.Put(cell, TerminalCell{glyphs.glyph[dots.bits], dots.colour, 0});
    lit_cells_.push_back(cell);
  }
}

}  // namespace console
