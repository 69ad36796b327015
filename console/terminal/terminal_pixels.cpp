/*
 * Fits the 4:3 picture into a pixel area and carries lit page pixels to that size. Prepare builds,
 * for each axis, a table from source position to the run of target positions it lights; Scale
 * looks both up for each lit pixel, so its work follows the lit pixels and not the whole picture.
 * Prepare has to come first, since Scale gives nothing while the tables are empty.
 */
#include "console/terminal/terminal_pixels.h"

#include <algorithm>

#include "console/adapter.h"
#include "console/palette.h"

namespace console {

PixelRect FitPictureToPixels(int area_width, int area_height) {
  constexpr int kShownWidth = kScreenWidth;  // 640x350 shown at 4:3 is 640x480
  constexpr int kShownHeight = kScreenWidth * 3 / 4;
  area_width = std::max(area_width, 1);
  area_height = std::max(area_height, 1);
  int width = std::min(area_width, area_height * 4 / 3);
  int height = width * 3 / 4;
  // An area of 1300x1000 gives 1300x975 here, so scale 2 and a 1280x960 picture at (10, 20); below
  // 640x480 the scale is 0 and the fitted size stays.
  const int scale = std::min(width / kShownWidth, height / kShownHeight);
  if (scale >= 1) {
    width = kShownWidth * scale;
    height = kShownHeight * scale;
  }
  width = std::max(width, 1);
  height = std::max(height, 1);
  return PixelRect{(area_width - width) / 2, (area_height - height) / 2, width, height};
}

bool Brighter(std::uint8_t a, std::uint8_t b) {
  const int brightness_a = Brightness(a);
  const int brightness_b = Brightness(b);
  // Equal brightness falls to the higher index, so distinct colours never tie and the sort in
  // Scale is deterministic.
  return brightness_a > brightness_b || (brightness_a == brightness_b && a > b);
}

void PixelScaler::Map(std::vector<Span>& spans, int source, int target) {
  spans.assign(static_cast<std::size_t>(source), Span{});
  for (int t = 0; t < target; ++t) {
    const int first = static_cast<int>(static_cast<long long>(t) * source / target);
    // At least one source each: enlarging 350 rows to 480, targets 0 and 1 both take row 0, whose
    // span becomes first 0, count 2.
    const int end = std::max(first + 1, static_cast<int>(static_cast<long long>(t + 1) * source / target));
    for (int s = first; s < end && s < source; ++s) {
      Span& span = spans[static_cast<std::size_t>(s)];
      if (span.count == 0) span.first = static_cast<std::uint16_t>(t);
      ++span.count;
    }
  }
}

void PixelScaler::Prepare(int width, int height) {
  if (width == width_ && height == height_) return;
  // Target positions are kept in 16 bits, hence the upper limit.
  width_ = std::clamp(width, 1, 0xFFFF);
  height_ = std::clamp(height, 1, 0xFFFF);
  Map(columns_, kScreenWidth, width_);
  Map(rows_, kScreenHeight, height_);
}

void PixelScaler::Scale(std::span<const std::uint32_t> lit, std::vector<TargetPixel>& out) const {
  out.clear();
  if (columns_.empty()) return;
  for (const std::uint32_t pixel : lit) {
    const auto colour = static_cast<std::uint8_t>(pixel & 15U);
    const std::uint32_t x = (pixel >> 4) & 0xFFFFU;
    const std::uint32_t y = pixel >> 20;
    if (colour == 0 || x >= columns_.size() || y >= rows_.size()) continue;
    const Span across = columns_[x];
    const Span down = rows_[y];
    for (int ty = down.first; ty < down.first + down.count; ++ty) {
      for (int tx = across.first; tx < across.first + across.count; ++tx) {
        out.push_back(TargetPixel{static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), colour});
      }
    }
  }
  // Reading order, and where pixels meet, the brightest first, which stays.
  std::sort(out.begin(), out.end(), [](const TargetPixel& a, const TargetPixel& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return Brighter(a.colour, b.colour);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const TargetPixel& a, const TargetPixel& b) { return a.x == b.x && a.y == b.y; }),
            out.end());
}

}  // namespace console
