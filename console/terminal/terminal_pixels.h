#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "console/picture_scale.h"  // PixelRect

namespace console {

// A lit pixel of the shown page, packed as (y << 20) | (x << 4) | colour: the
// star field lights a few hundred of 224,000, so frames are handled as these.
constexpr std::uint32_t PackLitPixel(int x, int y, std::uint8_t colour) {
  return static_cast<std::uint32_t>(y) << 20 | static_cast<std::uint32_t>(x) << 4 | (colour & 15U);
}

// Where the 640x350 picture goes in a text area of the given size in pixels:
// the largest 4:3 area, centred; a whole-number multiple of 640x480 where one
// fits, so every source column becomes the same number of columns.
PixelRect FitPictureToPixels(int area_width, int area_height);

// A lit pixel of the picture at its shown size.
struct TargetPixel {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t colour = 0;
  friend bool operator==(const TargetPixel&, const TargetPixel&) = default;
};

// Brings lit page pixels to the shown size. Each target pixel stands for a
// run of source pixels (at least one) and shows the brightest of them, so
// when scaling down a lit pixel never vanishes between target pixels.
class PixelScaler {
 public:
  // Recomputes the mapping when the size changed.
  void Prepare(int width, int height);
  // The target pixels lit by the packed source pixels, sorted by row and
  // then column, each once. Replaces what out held.
  void Scale(std::span<const std::uint32_t> lit, std::vector<TargetPixel>& out) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  struct Span {  // the target columns or rows one source column or row lies under
    std::uint16_t first = 0;
    std::uint16_t count = 0;
  };
  static void Map(std::vector<Span>& spans, int source, int target);

  int width_ = 0;
  int height_ = 0;
  std::vector<Span> columns_;  // per source column
  std::vector<Span> rows_;     // per source row
};

// Whether palette colour a is to win over b where both fall on one pixel.
bool Brighter(std::uint8_t a, std::uint8_t b);

}  // namespace console
