/*
 * Turns a text screen or graphics page into palette indices, one byte a pixel: text is drawn cell
 * by cell through the font, a page is copied whole.
 */
#include "console/picture.h"

#include "console/font.h"

namespace console {

void DrawTextCell(const TextCell& cell, int row, int column, std::uint8_t* picture) {
  const Glyph& bits = kPcFont8x14[cell.glyph];
  for (int y = 0; y < kCellHeight; ++y) {
    std::uint8_t* line =
        picture + static_cast<std::ptrdiff_t>(row * kCellHeight + y) * kScreenWidth + column * kCellWidth;
    for (int x = 0; x < kCellWidth; ++x) line[x] = GlyphPixelLit(bits, x, y) ? cell.foreground : cell.background;
  }
}

void RenderTextScreen(const TextScreen& screen, std::vector<std::uint8_t>& picture) {
  // Must come before drawing, as DrawTextCell writes through a bare pointer with no bounds check;
  // old pixels need no clearing, since the cells cover them.
  picture.resize(kPagePixels);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      DrawTextCell(screen[static_cast<std::size_t>(row * kTextColumns + column)], row, column, picture.data());
    }
  }
}

void RenderPicture(const Adapter& adapter, std::vector<std::uint8_t>& picture) {
  if (adapter.mode == DisplayMode::Text) {
    RenderTextScreen(adapter.text, picture);
  } else {
    picture = ShownPage(adapter);
  }
}

}  // namespace console
