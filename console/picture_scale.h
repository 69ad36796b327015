#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "console/palette.h"
#include "console/scaled_lines.h"

namespace console {

// The one fit and the one scaler of the 640x350 picture, for every device.
//
// The fit: the picture is shown on the largest 4:3 area of a screen area,
// centred, as the monitor it was made for showed it.
//
// The scaler, each axis on its own: where the target is a whole multiple of
// the picture every pixel becomes a block of equal size; otherwise the picture
// is first scaled up by the largest whole multiple that fits (nearest
// neighbour) and then to the final size by the area each target pixel covers,
// so strokes stay even and only the one target pixel on each edge between two
// picture pixels mixes them: blended where the target takes colours, the
// larger share where it takes palette indices. Below the picture's size the
// brightest picture pixel under a target pixel wins, so no star, a single lit
// pixel, vanishes.
//
// Usage: make a PictureScale once per target size, then scale the whole
// picture, or only the target rectangle that a changed picture rectangle
// touches (ScaledArea), into a buffer of the target's size.

// A rectangle of pixels, half open: [x, x + width) x [y, y + height).
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smallest rectangle holding both (an empty one holds nothing).
constexpr PixelRect AreaAround(PixelRect a, PixelRect b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width);
  const int bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

enum class FitSnap : std::uint8_t {
  Free,            // any size: the largest 4:3 area
  WholeMultiples,  // a whole multiple of 640x480 where one fits, so every picture column is equally wide
};

// Where the picture goes in an area of the given size: the largest 4:3 area
// (its sides rounded to the nearest pixel), centred. Empty for an empty area.
PixelRect FitPicture(int area_width, int area_height, FitSnap snap = FitSnap::Free);

// The source pixels [first, end) that target pixel `t` of `target` covers
// when `source` pixels are spread over `target` ones: at least one each, and
// together every source pixel.
struct SourceSpan {
  int first = 0;
  int end = 0;
};
SourceSpan SourceSpanOf(int t, int target, int source);

// The other way round: the target pixels [first, end) whose spans hold
// source pixel `s`. One when shrinking, where the spans tile the source;
// when enlarging, those that start at it. With `source` a constant (a
// picture side) this is a multiply, not a table to read.
inline SourceSpan TargetsOfSource(int s, int target, int source) {
  const auto big_target = static_cast<long long>(target);
  if (target <= 0) return {};
  if (target <= source) {
    const int t = static_cast<int>(((s + 1) * big_target - 1) / source);
    return {t, t + 1};
  }
  return {static_cast<int>((s * big_target + source - 1) / source),
          static_cast<int>(((s + 1) * big_target + source - 1) / source)};
}

// One target pixel along an axis: the picture pixels it reads.
struct ScaleTap {
  int first = 0;   // the first picture pixel
  int last = 0;    // the last: brightest of first..last wins when shrinking; enlarging, the two are blended
  int weight = 0;  // enlarging: how much of `last` is blended in, 0..256; shrinking: unused
};

// How a target pixel on the edge between two picture pixels is drawn when enlarging.
enum class ScaleEdges : std::uint8_t {
  Blend,    // the two colours mixed by their shares (a target that takes colours)
  Nearest,  // the one with the larger share (a target that takes palette indices)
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
  // Every target row reads one picture row whole (enlarged, no blended
  // rows): row_reach then holds exactly the rows that show each picture row.
  bool rows_read_whole = false;
  bool columns_read_whole = false;  // the same across: every target column reads one picture column
};

// The scale from the 640x350 picture (or one of source_width x source_height)
// to a target of width x height. An empty target gives an empty scale.
PictureScale MakePictureScale(int width, int height, ScaleEdges edges = ScaleEdges::Blend);
PictureScale MakePictureScale(int width, int height, int source_width, int source_height,
                              ScaleEdges edges = ScaleEdges::Blend);

// Whether the scale grows along neither axis: every picture pixel lands in exactly one target pixel.
bool ShrinksOnly(const PictureScale& scale);

// The target rectangle whose pixels read any picture pixel of `changed`
// (picture coordinates): what has to be scaled again after that area changed.
PixelRect ScaledArea(const PictureScale& scale, PixelRect changed);

// Joins areas on the same rows (same top and height) that overlap, touch or
// lie at most `gap` pixels apart, and sorts them by row.
void JoinAreas(std::vector<PixelRect>& areas, int gap);

// What the buffer a picture is scaled into holds, row after row.
enum class ScaledInto : std::uint8_t {
  Target,  // the whole target, scale.width x scale.height
  Area,    // the area alone, area.width x area.height
};

// Merges areas that lie close, in any direction, wherever the one rectangle
// around two takes at most `slack` pixels more than the two: fewer, larger
// areas, where sending an area costs more than a few more pixels do. Every
// pixel of the areas stays in one of them; they come out by top row.
void MergeNearbyAreas(std::vector<PixelRect>& areas, int slack);

// Pixels more than two areas hold that one X request for the rectangle around
// both may take: a request costs the server and Xlib more than scaling,
// converting and copying that many pixels of an enlarged picture does. The
// hack's puts and the window's updates are both such requests.
inline constexpr int kXRequestSlack = 64;

// The slack for MergeNearbyAreas at this scale: `enlarged` where the picture
// is not shrunk, less where it is, as a shrunk target pixel costs the
// brightest of several picture pixels.
int MergeSlack(const PictureScale& scale, int enlarged);

// Whether the scale shrinks along neither axis, so a target pixel is one
// picture pixel or a blend of two neighbours: what ScaleIntoWords takes.
bool EnlargesOnly(const PictureScale& scale);

// Pixels of four 8-bit bytes each (a display's 32-bit pixels, whatever its
// channel order): target pixel (x, y) at first[(y - top) * stride + x - left].
struct PixelWords {
  std::uint32_t* first = nullptr;
  std::size_t stride = 0;
  int left = 0;
  int top = 0;
};

// Scales the picture's area (target coordinates, clipped to the target)
// straight into 32-bit pixels, `colours` the 16 palette colours as such
// pixels: the bytes blended as ScalePicture blends channels, so the pixels
// are those of its colours converted. For a scale that EnlargesOnly; any
// other draws nothing. `lines` is the caller's room for the scaled rows, kept
// between calls so that a frame allocates nothing.
void ScaleIntoWords(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area, PixelWords out,
                    const std::array<std::uint32_t, 16>& colours, std::vector<std::uint32_t>& lines);

// Scales the picture, source_width x source_height palette indices row after
// row, into target pixels `area` (target coordinates, clipped to the target)
// of `out`: as colours, or as palette indices (a scale made with ScaleEdges::Nearest).
void ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area, std::span<Rgb> out,
                  ScaledInto into = ScaledInto::Target);
void ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area,
                  std::span<std::uint8_t> out, ScaledInto into = ScaledInto::Target);

// The whole picture at once, as colours.
std::vector<Rgb> ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices);

// Target pixels `area` (clipped to the target) as palette indices, as
// ScalePicture gives them, but each picture row the area shows scaled along
// once, with the target rows that show it: where the picture is shrunk
// upright, each target row is a line of its own. Replaces what out held.
void ScaleAreaLines(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area, ScaledLines& out);

// A picture's lit pixels (PackLitPixel, in reading order, every other pixel
// black) with where each picture row's begin among them: row r is [begin[r], begin[r + 1]).
struct LitRows {
  std::span<const std::uint32_t> lit;
  std::vector<std::uint32_t> begin;
};
void IndexLitRows(std::span<const std::uint32_t> lit, int rows, LitRows& out);
// The same lines of such a picture, made from its lit pixels alone.
void ScaleAreaLines(const PictureScale& scale, const LitRows& lit, PixelRect area, ScaledLines& out);

// A lit (not black) pixel of the picture, packed as (y << 20) | (x << 4) | colour:
// the star field lights a few hundred of 224,000, so frames are handled as these.
constexpr std::uint32_t PackLitPixel(int x, int y, std::uint8_t colour) {
  return static_cast<std::uint32_t>(y) << 20 | static_cast<std::uint32_t>(x) << 4 | (colour & 15U);
}
constexpr int LitPixelX(std::uint32_t pixel) { return static_cast<int>((pixel >> 4) & 0xFFFFU); }
constexpr int LitPixelY(std::uint32_t pixel) { return static_cast<int>(pixel >> 20); }
constexpr std::uint8_t LitPixelColour(std::uint32_t pixel) { return static_cast<std::uint8_t>(pixel & 15U); }

// Where the lit pixels of the row of lit[at] end: the run from `at` in that row.
constexpr std::size_t LitRowEnd(std::span<const std::uint32_t> lit, std::size_t at) {
  std::size_t end = at + 1;
  while (end < lit.size() && LitPixelY(lit[end]) == LitPixelY(lit[at])) ++end;
  return end;
}

// A lit pixel of the picture at its scaled size.
struct TargetPixel {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint8_t colour = 0;
  friend bool operator==(const TargetPixel&, const TargetPixel&) = default;
};

// Whether target row `row` shows the row above it again: both read the
// same picture row, as enlarging along y makes them (never when shrinking).
bool RepeatsRowAbove(const PictureScale& scale, int row);

// What becomes of the target rows that repeat the row above them.
enum class RepeatedRows : std::uint8_t {
  Scaled,   // their pixels are there as any row's
  LeftOut,  // they have no pixels: those of the row above are theirs
};

// The target pixels lit by the lit picture pixels (in reading order, as
// CollectLitPixels gives them), as ScalePicture with palette indices would
// light them (a scale made with ScaleEdges::Nearest): in reading order, each
// once, made in that order rather than sorted. Replaces what out held.
void ScaleLitPixels(const PictureScale& scale, std::span<const std::uint32_t> lit, std::vector<TargetPixel>& out,
                    RepeatedRows repeated = RepeatedRows::Scaled);

}  // namespace console
