#include "console/picture.h"

#include "console/font.h"

namespace console {

void RenderTextScreen(const TextScreen& screen, std::vector<std::uint8_t>& picture) {
  picture.resize(kPagePixels);
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column) {
      const TextCell& cell = CellAt(screen, row, column);
      const Glyph& bits = kPcFont8x14[cell.glyph];
      for (int y = 0; y < kCellHeight; ++y) {
        std::uint8_t* line = &picture[static_cast<std::size_t>((row - 1) * kCellHeight + y) * kScreenWidth +
                                      static_cast<std::size_t>((column - 1) * kCellWidth)];
        for (int x = 0; x < kCellWidth; ++x) {
          line[x] = GlyphPixelLit(bits, x, y) ? cell.foreground : cell.background;
        }
      }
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
