#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "console/palette.h"

namespace console {

// Scaling the 640x350 picture onto a screen area of any size, sharp.
//
// Each axis on its own: where the target is a whole multiple of the picture
// every pixel becomes a block of equal size; otherwise the picture is first
// scaled up by the largest whole multiple that fits (nearest neighbour) and
// then smoothly to the final size (by the area each target pixel covers), so
// strokes stay even and only the one target pixel on each edge blends. Below the picture's size (a target narrower than
// 640 or lower than 350) the brightest picture pixel under a target pixel wins, so no star, a single lit pixel,
// vanishes.
//
// Usage: make a PictureScale once per target size, then scale the whole
// picture, or only the target rectangle that a changed picture rectangle
// touches (ScaledArea), into a buffer of the target's size.

// One target pixel along an axis: the picture pixels it reads.
struct ScaleTap {
  int first = 0;   // the first picture pixel
  int last = 0;    // the last: brightest of first..last wins when shrinking; enlarging, the two are blended
  int weight = 0;  // enlarging: how much of `last` is blended in, 0..256; shrinking: unused
};

struct PictureScale {
  int width = 0;  // the target's size in pixels
  int height = 0;
  int source_width = 0;  // the picture's
  int source_height = 0;
  bool shrink_x = false;  // brightest-wins along this axis
  bool shrink_y = false;
  std::vector<ScaleTap> columns;  // one per target column
  std::vector<ScaleTap> rows;     // one per target row
  // For each picture column (row): the target columns (rows) [first, second) that read it.
  std::vector<std::pair<int, int>> column_reach;
  std::vector<std::pair<int, int>> row_reach;
};

// A rectangle of pixels, half open: [x, x + width) x [y, y + height).
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The scale from a picture of source_width x source_height (kScreenWidth x
// kScreenHeight for the adapter's picture) to a target of width x height.
// An empty target (either size 0 or below) gives an empty scale.
PictureScale MakePictureScale(int width, int height, int source_width, int source_height);
PictureScale MakePictureScale(int width, int height);  // from the 640x350 picture

// The target rectangle whose pixels read any picture pixel of `changed`
// (picture coordinates): what has to be scaled again after that area changed.
PixelRect ScaledArea(const PictureScale& scale, PixelRect changed);

// Scales the picture into target pixels `area` (target coordinates, clipped
// to the target) of `out`, a buffer of scale.width x scale.height colours, row
// after row. The picture is source_width x source_height, row after row, as
// palette indices (the adapter's) or as colours.
void ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area, std::span<Rgb> out);
void ScalePicture(const PictureScale& scale, std::span<const Rgb> colours, PixelRect area, std::span<Rgb> out);

// The whole picture at once.
std::vector<Rgb> ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices);

// How bright a colour looks (Rec. 601 weights, 0..255000), the measure of "brightest".
constexpr int Brightness(Rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

}  // namespace console
