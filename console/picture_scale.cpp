#include "console/picture_scale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <tuple>
#include <type_traits>

#include "console/adapter.h"

namespace console {

namespace {

// Shrinking: each target pixel takes the brightest of its source span; the
// spans take every picture pixel exactly once.
std::vector<ScaleTap> ShrinkTaps(int target, int source) {
  std::vector<ScaleTap> taps(static_cast<std::size_t>(target));
  for (int t = 0; t < target; ++t) {
    const SourceSpan span = SourceSpanOf(t, target, source);
    taps[static_cast<std::size_t>(t)] = {span.first, span.end - 1, 0};
  }
  return taps;
}

// Enlarging: nearest neighbour to the largest whole multiple N = k*S that
// fits, then smoothly from N to the target by the area each target pixel
// covers. A target pixel spans N/T <= 1 pixels of the whole-multiple picture,
// so at most two, and those differ only where it straddles the edge between
// two picture pixels: each edge blends one target pixel, all others are pure.
std::vector<ScaleTap> EnlargeTaps(int target, int source, ScaleEdges edges) {
  const long long multiple = target / source;
  const long long whole = multiple * source;
  std::vector<ScaleTap> taps(static_cast<std::size_t>(target));
  for (long long t = 0; t < target; ++t) {
    // The target pixel covers [t*N/T, (t+1)*N/T) of the whole-multiple picture.
    const long long left = t * whole / target;
    const long long right = ((t + 1) * whole - 1) / target;  // the last pixel it touches
    const int first = static_cast<int>(left / multiple);
    const int last = static_cast<int>(right / multiple);
    ScaleTap tap{first, first, 0};
    if (first != last) {
      // The share of the right-hand pixel: from its edge to the target pixel's end, of N/T.
      const long long covered = (t + 1) * whole - right * target;
      const int weight = static_cast<int>((covered * 256 + whole / 2) / whole);
      if (weight >= 256 || (edges == ScaleEdges::Nearest && weight > 128)) {
        tap = {last, last, 0};
      } else if (weight > 0 && edges == ScaleEdges::Blend) {
        tap = {first, last, weight};
      }
    }
    taps[static_cast<std::size_t>(t)] = tap;
  }
  return taps;
}

// Which target pixels read each picture pixel; the taps run left to right, so each is one span.
std::vector<std::pair<int, int>> Reach(const std::vector<ScaleTap>& taps, int source) {
  std::vector<std::pair<int, int>> reach(static_cast<std::size_t>(source), {0, 0});
  std::vector<bool> seen(static_cast<std::size_t>(source), false);
  for (int t = 0; t < static_cast<int>(taps.size()); ++t) {
    const ScaleTap& tap = taps[static_cast<std::size_t>(t)];
    for (int s = tap.first; s <= tap.last; ++s) {
      auto& span = reach[static_cast<std::size_t>(s)];
      if (!seen[static_cast<std::size_t>(s)]) span.first = t;
      seen[static_cast<std::size_t>(s)] = true;
      span.second = t + 1;
    }
  }
  return reach;
}

Rgb Blend(Rgb a, Rgb b, int weight) {
  const auto mix = [weight](int x, int y) {
    return static_cast<std::uint8_t>((x * (256 - weight) + y * weight + 128) >> 8);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// The brightest of two, the first of equals.
template <typename Pixel>
Pixel Brightest(Pixel a, Pixel b) {
  return Brighter(b, a) ? b : a;
}

// 32-bit pixels are only ever enlarged (ScaleIntoWords), so never compared.
template <>
std::uint32_t Brightest(std::uint32_t a, std::uint32_t) {
  return a;
}

std::uint8_t Blend(std::uint8_t a, std::uint8_t, int) { return a; }  // palette indices are never blended

// Four bytes blended at once as Blend mixes channels: the even and the odd
// bytes each in 16-bit lanes, where 255 * 256 + 128 never carries into the next.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int weight) {
  const auto keep = static_cast<std::uint32_t>(256 - weight);
  const auto take = static_cast<std::uint32_t>(weight);
  constexpr std::uint32_t kEven = 0x00FF00FF;
  constexpr std::uint32_t kHalves = 0x00800080;
  const std::uint32_t even = ((a & kEven) * keep + (b & kEven) * take + kHalves) >> 8 & kEven;
  const std::uint32_t odd = (((a >> 8) & kEven) * keep + ((b >> 8) & kEven) * take + kHalves) >> 8 & kEven;
  return even | odd << 8;
}

// One target pixel along a row of the picture.
template <typename Out, typename PixelAt>
Out SampleRow(const PictureScale& scale, const ScaleTap& tap, PixelAt pixel, int row) {
  if (!scale.shrink_x) {
    const Out left = pixel(tap.first, row);
    return tap.weight == 0 ? left : Blend(left, pixel(tap.last, row), tap.weight);
  }
  Out best = pixel(tap.first, row);
  for (int x = tap.first + 1; x <= tap.last; ++x) best = Brightest<Out>(best, pixel(x, row));
  return best;
}

PixelRect Clip(PixelRect area, int width, int height) {
  const int left = std::clamp(area.x, 0, width);
  const int top = std::clamp(area.y, 0, height);
  const int right = std::clamp(area.x + std::max(area.width, 0), 0, width);
  const int bottom = std::clamp(area.y + std::max(area.height, 0), 0, height);
  return {left, top, right - left, bottom - top};
}

// The scaler's lines for callers that keep none of their own.
template <typename Out>
std::vector<Out>& LineBuffer() {
  thread_local std::vector<Out> lines;
  return lines;
}

// Rows first, then columns: each picture row the area reads is scaled along
// once into a line of target columns, then target rows take or combine lines.
// The lines' buffer only grows, so a frame of the same size allocates nothing.
// Where scaled pixels go: target pixel (x, y) at base[(y - top) * stride + x - left].
template <typename Out>
struct OutArea {
  Out* base;
  std::size_t stride;
  int left;
  int top;
};

// Target columns up to which an area is scaled pixel by pixel rather than by lines.
constexpr int kNarrowArea = 8;

template <typename Out, typename PixelAt>
void ScaleArea(const PictureScale& scale, PixelAt pixel, PixelRect area, OutArea<Out> out, std::vector<Out>& lines) {
  area = Clip(area, scale.width, scale.height);
  if (area.width <= 0 || area.height <= 0) return;
  if (!scale.shrink_x && !scale.shrink_y && area.width <= kNarrowArea) {
    // Each target pixel straight from the picture pixels it reads: a star's
    // few columns are cheaper sampled again for each target row than made
    // into lines and copied from there. The same sums, so the same pixels.
    // Mostly black, so two equal pixels are taken as they are: blended, they would give the same.
    const auto mix = [](Out a, Out b, int weight) { return a == b ? a : Blend(a, b, weight); };
    const auto along = [&pixel, &mix](const ScaleTap& column, int row) {
      const Out left = pixel(column.first, row);
      return column.weight == 0 ? left : mix(left, pixel(column.last, row), column.weight);
    };
    const ScaleTap* columns = scale.columns.data() + area.x;
    const auto width = static_cast<std::size_t>(area.width);
    for (int y = area.y; y < area.y + area.height; ++y) {
      const ScaleTap& tap = scale.rows[static_cast<std::size_t>(y)];
      Out* target = out.base + static_cast<std::size_t>(y - out.top) * out.stride + (area.x - out.left);
      for (std::size_t x = 0; x < width; ++x) {
        const Out upper = along(columns[x], tap.first);
        target[x] = tap.weight == 0 ? upper : mix(upper, along(columns[x], tap.last), tap.weight);
      }
    }
    return;
  }
  const int top = scale.rows[static_cast<std::size_t>(area.y)].first;  // taps run in order: first and last only grow
  const int bottom = scale.rows[static_cast<std::size_t>(area.y + area.height - 1)].last;
  const auto width = static_cast<std::size_t>(area.width);
  lines.resize(static_cast<std::size_t>(bottom - top + 1) * width);
  const auto line = [&](int row) { return &lines[static_cast<std::size_t>(row - top) * width]; };
  for (int row = top; row <= bottom; ++row) {
    Out* into = line(row);
    for (int x = area.x; x < area.x + area.width; ++x) {
      into[x - area.x] = SampleRow<Out>(scale, scale.columns[static_cast<std::size_t>(x)], pixel, row);
    }
  }
  for (int y = area.y; y < area.y + area.height; ++y) {
    const ScaleTap& tap = scale.rows[static_cast<std::size_t>(y)];
    Out* target = out.base + static_cast<std::size_t>(y - out.top) * out.stride + (area.x - out.left);
    const Out* first = line(tap.first);
    if (scale.shrink_y) {
      for (std::size_t x = 0; x < width; ++x) {
        Out best = first[x];
        for (int row = tap.first + 1; row <= tap.last; ++row) best = Brightest<Out>(best, line(row)[x]);
        target[x] = best;
      }
    } else if (tap.weight == 0) {
      std::copy(first, first + width, target);
    } else {
      const Out* last = line(tap.last);
      for (std::size_t x = 0; x < width; ++x) target[x] = Blend(first[x], last[x], tap.weight);
    }
  }
}

}  // namespace

PixelRect FitPicture(int area_width, int area_height, FitSnap snap) {
  if (area_width <= 0 || area_height <= 0) return {};
  constexpr int kShownWidth = kScreenWidth;  // 640x350 shown at 4:3 is 640x480
  constexpr int kShownHeight = kScreenWidth * 3 / 4;
  const int multiple = std::min(area_width / kShownWidth, area_height / kShownHeight);
  int width = 0;
  int height = 0;
  if (snap == FitSnap::WholeMultiples && multiple >= 1) {
    width = kShownWidth * multiple;
    height = kShownHeight * multiple;
  } else {
    // The tallest 4:3 area that fits, each side rounded to the nearest pixel.
    height = std::max(1, std::min(area_height, static_cast<int>((area_width * 3LL + 2) / 4)));
    width = std::max(1, std::min(area_width, static_cast<int>((height * 4LL + 1) / 3)));
  }
  return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

SourceSpan SourceSpanOf(int t, int target, int source) {
  const int first = static_cast<int>(static_cast<long long>(t) * source / target);
  const int end = static_cast<int>(static_cast<long long>(t + 1) * source / target);
  return {first, std::max(first + 1, end)};
}

PictureScale MakePictureScale(int width, int height, int source_width, int source_height, ScaleEdges edges) {
  PictureScale scale;
  if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0) return scale;
  scale.width = width;
  scale.height = height;
  scale.source_width = source_width;
  scale.source_height = source_height;
  scale.shrink_x = width < source_width;
  scale.shrink_y = height < source_height;
  scale.columns = scale.shrink_x ? ShrinkTaps(width, source_width) : EnlargeTaps(width, source_width, edges);
  scale.rows = scale.shrink_y ? ShrinkTaps(height, source_height) : EnlargeTaps(height, source_height, edges);
  scale.column_reach = Reach(scale.columns, source_width);
  scale.row_reach = Reach(scale.rows, source_height);
  const auto read_whole = [](const std::vector<ScaleTap>& taps) {
    return std::all_of(taps.begin(), taps.end(), [](const ScaleTap& tap) { return tap.first == tap.last; });
  };
  scale.rows_read_whole = !scale.shrink_y && read_whole(scale.rows);
  scale.columns_read_whole = !scale.shrink_x && read_whole(scale.columns);
  return scale;
}

PictureScale MakePictureScale(int width, int height, ScaleEdges edges) {
  return MakePictureScale(width, height, kScreenWidth, kScreenHeight, edges);
}

bool EnlargesOnly(const PictureScale& scale) {
  return scale.width > 0 && scale.height > 0 && !scale.shrink_x && !scale.shrink_y;
}

bool ShrinksOnly(const PictureScale& scale) {
  return scale.width > 0 && scale.height > 0 && scale.width <= scale.source_width &&
         scale.height <= scale.source_height;
}

PixelRect ScaledArea(const PictureScale& scale, PixelRect changed) {
  changed = Clip(changed, scale.source_width, scale.source_height);
  if (changed.width <= 0 || changed.height <= 0) return {};
  const auto& left = scale.column_reach[static_cast<std::size_t>(changed.x)];
  const auto& right = scale.column_reach[static_cast<std::size_t>(changed.x + changed.width - 1)];
  const auto& top = scale.row_reach[static_cast<std::size_t>(changed.y)];
  const auto& bottom = scale.row_reach[static_cast<std::size_t>(changed.y + changed.height - 1)];
  return {left.first, top.first, right.second - left.first, bottom.second - top.first};
}

namespace {

// A picture of palette indices read as colours, or as the indices themselves.
template <typename Out>
auto IndexReader(const PictureScale& scale, std::span<const std::uint8_t> indices) {
  const std::size_t stride = static_cast<std::size_t>(scale.source_width);
  return [stride, indices](int x, int y) {
    const std::uint8_t index = indices[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] & 15U;
    if constexpr (std::is_same_v<Out, Rgb>) {
      return kPalette[index];
    } else {
      return index;
    }
  };
}

template <typename Source>
bool HoldsPicture(const PictureScale& scale, std::span<const Source> picture) {
  return picture.size() >= static_cast<std::size_t>(scale.source_width) * static_cast<std::size_t>(scale.source_height);
}

// Into a buffer of the whole target.
template <typename Out>
void ScaleIntoTarget(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area,
                     std::span<Out> out) {
  if (!HoldsPicture(scale, indices) ||
      out.size() < static_cast<std::size_t>(scale.width) * static_cast<std::size_t>(scale.height)) {
    return;
  }
  ScaleArea(scale, IndexReader<Out>(scale, indices), area,
            OutArea<Out>{out.data(), static_cast<std::size_t>(scale.width), 0, 0}, LineBuffer<Out>());
}

// Into a buffer of the area alone.
template <typename Out>
void ScaleIntoArea(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area,
                   std::span<Out> out) {
  if (!HoldsPicture(scale, indices) || area.width <= 0 || area.height <= 0 ||
      out.size() < static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height)) {
    return;
  }
  ScaleArea(scale, IndexReader<Out>(scale, indices), area,
            OutArea<Out>{out.data(), static_cast<std::size_t>(area.width), area.x, area.y}, LineBuffer<Out>());
}

}  // namespace

void ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area, std::span<Rgb> out,
                  ScaledInto into) {
  into == ScaledInto::Target ? ScaleIntoTarget(scale, indices, area, out) : ScaleIntoArea(scale, indices, area, out);
}

void ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area,
                  std::span<std::uint8_t> out, ScaledInto into) {
  into == ScaledInto::Target ? ScaleIntoTarget(scale, indices, area, out) : ScaleIntoArea(scale, indices, area, out);
}

void ScaleIntoWords(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area, PixelWords out,
                    const std::array<std::uint32_t, 16>& colours, std::vector<std::uint32_t>& lines) {
  if (!EnlargesOnly(scale) || !HoldsPicture(scale, indices) || out.first == nullptr) return;
  const std::size_t stride = static_cast<std::size_t>(scale.source_width);
  const auto word_at = [stride, indices, &colours](int x, int y) {
    return colours[indices[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] & 15U];
  };
  ScaleArea(scale, word_at, area, OutArea<std::uint32_t>{out.first, out.stride, out.left, out.top}, lines);
}

std::vector<Rgb> ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices) {
  std::vector<Rgb> out(static_cast<std::size_t>(scale.width) * static_cast<std::size_t>(scale.height));
  ScalePicture(scale, indices, {0, 0, scale.width, scale.height}, out);
  return out;
}

namespace {

// Where each picture row's pixels begin among the lit ones (given in reading order): row r is [begin[r], begin[r + 1]).
void IndexRows(std::span<const std::uint32_t> lit, int rows, std::vector<std::uint32_t>& begin) {
  begin.assign(static_cast<std::size_t>(rows) + 1, 0);
  for (const std::uint32_t pixel : lit) {
    const int y = LitPixelY(pixel);
    if (y < rows) ++begin[static_cast<std::size_t>(y) + 1];
  }
  for (std::size_t r = 1; r < begin.size(); ++r) begin[r] += begin[r - 1];
}

// Enlarged upright, each target row of the area shows one picture row: the
// picture rows it shows as lines, each made once by make_line(row, line) on a
// line of black, and the target rows that show each.
template <typename MakeLine>
void LinesOfPictureRows(const PictureScale& scale, PixelRect area, ScaledLines& out, MakeLine make_line) {
  const auto width = static_cast<std::size_t>(area.width);
  const int first_row = scale.rows[static_cast<std::size_t>(area.y)].first;  // taps run in order
  const int last_row = scale.rows[static_cast<std::size_t>(area.y + area.height - 1)].first;
  out.pixels.assign(width * static_cast<std::size_t>(last_row - first_row + 1), 0);
  std::uint32_t lines = 0;
  int shown_row = -1;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const int row = scale.rows[static_cast<std::size_t>(y)].first;
    if (row == shown_row) {
      ++out.rows.back().count;
      continue;
    }
    shown_row = row;
    make_line(row, out.pixels.data() + lines * width);
    out.rows.push_back({lines++, 1});
  }
  out.pixels.resize(lines * width);
}

}  // namespace

void ScaleAreaLines(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area,
                    ScaledLines& out) {
  area = Clip(area, scale.width, scale.height);
  out.width = std::max(area.width, 0);
  out.pixels.clear();
  out.rows.clear();
  if (area.width <= 0 || area.height <= 0 || !HoldsPicture(scale, indices)) return;
  const auto width = static_cast<std::size_t>(area.width);
  if (scale.shrink_y) {  // target rows combine picture rows: each its own line
    out.pixels.resize(width * static_cast<std::size_t>(area.height));
    ScaleIntoArea(scale, indices, area, std::span<std::uint8_t>(out.pixels));
    for (int y = 0; y < area.height; ++y) out.rows.push_back({static_cast<std::uint32_t>(y), 1});
    return;
  }
  // Enlarged upright, a target row shows one picture row: palette indices are never blended.
  const auto pixel = IndexReader<std::uint8_t>(scale, indices);
  const ScaleTap* columns = scale.columns.data() + area.x;
  LinesOfPictureRows(scale, area, out, [&](int row, std::uint8_t* line) {
    if (scale.shrink_x) {
      for (std::size_t x = 0; x < width; ++x) line[x] = SampleRow<std::uint8_t>(scale, columns[x], pixel, row);
    } else {  // each target pixel one picture pixel's index
      const std::uint8_t* picture_row = indices.data() + static_cast<std::size_t>(row) * scale.source_width;
      for (std::size_t x = 0; x < width; ++x) line[x] = picture_row[columns[x].first] & 15U;
    }
  });
}

void IndexLitRows(std::span<const std::uint32_t> lit, int rows, LitRows& out) {
  out.lit = lit;
  IndexRows(lit, std::max(rows, 0), out.begin);
}

void ScaleAreaLines(const PictureScale& scale, const LitRows& lit, PixelRect area, ScaledLines& out) {
  area = Clip(area, scale.width, scale.height);
  out.width = std::max(area.width, 0);
  out.pixels.clear();
  out.rows.clear();
  if (area.width <= 0 || area.height <= 0 || lit.begin.size() != static_cast<std::size_t>(scale.source_height) + 1) {
    return;
  }
  const auto width = static_cast<std::size_t>(area.width);
  const int area_right = area.x + area.width;
  const int first_column = scale.columns[static_cast<std::size_t>(area.x)].first;  // the picture columns it reads
  const int last_column = scale.columns[static_cast<std::size_t>(area_right - 1)].last;
  // A picture row's lit pixels onto a line: each on the target pixels that read it; shrunk, the brightest
  // of those a target pixel reads, the first of equals, as scaling the pixels gives.
  const bool brightest = scale.shrink_x || scale.shrink_y;
  const auto put_row = [&](int row, std::uint8_t* line) {
    const auto end = lit.begin[static_cast<std::size_t>(row) + 1];
    for (auto i = lit.begin[static_cast<std::size_t>(row)]; i < end; ++i) {
      const std::uint32_t pixel = lit.lit[i];
      const int x = LitPixelX(pixel);
      if (x < first_column) continue;
      if (x > last_column) break;
      const std::uint8_t colour = LitPixelColour(pixel);
      const auto [left, right] = scale.column_reach[static_cast<std::size_t>(x)];
      for (int t = std::max(left, area.x); t < std::min(right, area_right); ++t) {
        std::uint8_t& at = line[t - area.x];
        if (!brightest || Brighter(colour, at)) at = colour;
      }
    }
  };
  if (scale.shrink_y) {  // target rows combine picture rows: each its own line, the brightest of them
    out.pixels.assign(width * static_cast<std::size_t>(area.height), 0);
    for (int y = 0; y < area.height; ++y) {
      const ScaleTap& tap = scale.rows[static_cast<std::size_t>(area.y + y)];
      for (int row = tap.first; row <= tap.last; ++row)
        put_row(row, out.pixels.data() + static_cast<std::size_t>(y) * width);
      out.rows.push_back({static_cast<std::uint32_t>(y), 1});
    }
    return;
  }
  LinesOfPictureRows(scale, area, out, put_row);
}

void JoinAreas(std::vector<PixelRect>& areas, int gap) {
  // Insertion sort: the areas of one frame come in row order already, nearly sorted.
  const auto before = [](const PixelRect& a, const PixelRect& b) {
    return std::tie(a.y, a.height, a.x) < std::tie(b.y, b.height, b.x);
  };
  for (std::size_t i = 1; i < areas.size(); ++i) {
    const PixelRect area = areas[i];
    std::size_t at = i;
    for (; at > 0 && before(area, areas[at - 1]); --at) areas[at] = areas[at - 1];
    areas[at] = area;
  }
  std::size_t kept = 0;
  for (const PixelRect& area : areas) {
    if (area.width <= 0 || area.height <= 0) continue;
    if (kept > 0) {
      PixelRect& last = areas[kept - 1];
      if (area.y == last.y && area.height == last.height && area.x <= last.x + last.width + gap) {
        last.width = std::max(last.x + last.width, area.x + area.width) - last.x;
        continue;
      }
    }
    areas[kept++] = area;
  }
  areas.resize(kept);
}

void MergeNearbyAreas(std::vector<PixelRect>& areas, int slack) {
  // By top row, then left; insertion sort, as a frame's areas come nearly in that order already.
  const auto above = [](const PixelRect& a, const PixelRect& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); };
  for (std::size_t i = 1; i < areas.size(); ++i) {
    const PixelRect area = areas[i];
    std::size_t at = i;
    for (; at > 0 && above(area, areas[at - 1]); --at) areas[at] = areas[at - 1];
    areas[at] = area;
  }
  // An area is compared only with the kept areas still open that lie near
  // enough across to take it: the rectangle around two areas `gap` columns
  // apart takes at least `gap` pixels more than they do, so only areas at most
  // `slack` columns away can, and they are found by the columns they cover,
  // in bands of at least slack + 1 columns: the area's own bands and one on
  // each side. The oldest that takes it does, as it would on a look at all.
  // Two areas `gap` rows apart take at least gap times the upper one's width
  // more together, so an area that far above can take no area further down:
  // such areas are no longer found once looked at, and dropped when the open
  // ones are full. A star field leaves a few open.
  constexpr std::size_t kMostOpen = 32;  // open areas, one bit each in a band's mask
  constexpr int kBands = 64;
  struct OpenArea {
    int left, top, right, bottom;  // right and bottom exclusive
    std::size_t kept;
  };
  std::array<OpenArea, kMostOpen> open{};
  std::size_t open_count = 0;
  std::array<std::uint32_t, kBands> band_open{};  // which open areas cover columns of each band
  int right_most = 1;
  for (const PixelRect& area : areas) right_most = std::max(right_most, area.x + area.width);
  // A power of two columns a band, so a band is found by a shift.
  const int band_shift = std::bit_width(static_cast<unsigned>(std::max({slack, (right_most - 1) / kBands, 0})));
  const auto band = [band_shift](int column) { return std::clamp(column >> band_shift, 0, kBands - 1); };
  const auto mark = [&](std::size_t k) {
    for (int b = band(open[k].left); b <= band(open[k].right - 1); ++b)
      band_open[static_cast<std::size_t>(b)] |= 1U << k;
  };
  const auto unmark = [&](std::size_t k) {
    for (int b = band(open[k].left); b <= band(open[k].right - 1); ++b) {
      band_open[static_cast<std::size_t>(b)] &= ~(1U << k);
    }
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const PixelRect area = areas[i];
    if (area.width <= 0 || area.height <= 0) continue;
    const int area_right = area.x + area.width;
    const int area_bottom = area.y + area.height;
    const long long area_size = static_cast<long long>(area.width) * area.height;
    std::uint32_t near = 0;
    for (int b = std::max(band(area.x) - 1, 0); b <= std::min(band(area_right - 1) + 1, kBands - 1); ++b) {
      near |= band_open[static_cast<std::size_t>(b)];
    }
    bool merged = false;
    for (; near != 0 && !merged; near &= near - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(near));
      OpenArea& other = open[k];
      const int left = std::min(other.left, area.x);
      const int top = std::min(other.top, area.y);
      const int right = std::max(other.right, area_right);
      const int bottom = std::max(other.bottom, area_bottom);
      const long long other_size = static_cast<long long>(other.right - other.left) * (other.bottom - other.top);
      if (static_cast<long long>(right - left) * (bottom - top) <= other_size + area_size + slack) {
        other = {left, top, right, bottom, other.kept};
        areas[other.kept] = {left, top, right - left, bottom - top};
        mark(k);
        merged = true;
      } else if (const long long gap = area.y - other.bottom; gap > 0 && gap * (other.right - other.left) > slack) {
        unmark(k);  // too far above to take any area from now on
      }
    }
    if (merged) continue;
    areas[kept] = area;
    if (open_count == kMostOpen) {  // full: drop those too far above, or else the oldest
      std::size_t still_open = 0;
      for (std::size_t k = 0; k < open_count; ++k) {
        const long long gap = area.y - open[k].bottom;
        if (gap <= 0 || gap * (open[k].right - open[k].left) <= slack) open[still_open++] = open[k];
      }
      if (still_open == kMostOpen) {
        std::copy(open.begin() + 1, open.end(), open.begin());
        --still_open;
      }
      open_count = still_open;
      band_open.fill(0);
      for (std::size_t k = 0; k < open_count; ++k) mark(k);
    }
    open[open_count] = {area.x, area.y, area_right, area_bottom, kept++};
    mark(open_count++);
  }
  areas.resize(kept);
}

int MergeSlack(const PictureScale& scale, int enlarged) {
  const double shown_share =
      static_cast<double>(scale.width) * scale.height / (static_cast<double>(scale.source_width) * scale.source_height);
  return static_cast<int>(enlarged * std::min(1.0, shown_share));
}

namespace {

void PutTarget(std::vector<TargetPixel>& out, int tx, int ty, std::uint8_t colour) {
  if (!out.empty() && out.back().x == tx && out.back().y == ty) {  // pixels meet: the brightest wins
    if (Brighter(colour, out.back().colour)) out.back().colour = colour;
    return;
  }
  out.push_back(TargetPixel{static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty), colour});
}

// A lit picture pixel's target pixels in target row ty.
void PutScaledPixel(const PictureScale& scale, std::uint32_t pixel, int ty, std::vector<TargetPixel>& out) {
  const std::uint8_t colour = LitPixelColour(pixel);
  const int x = LitPixelX(pixel);
  if (colour == 0 || static_cast<std::size_t>(x) >= scale.column_reach.size()) return;
  const auto [left, right] = scale.column_reach[static_cast<std::size_t>(x)];
  for (int tx = left; tx < right; ++tx) PutTarget(out, tx, ty, colour);
}

}  // namespace

namespace {

// The one picture row an enlarged target row reads: the row with the larger share.
int RowRead(const PictureScale& scale, int row) {
  const ScaleTap& tap = scale.rows[static_cast<std::size_t>(row)];
  return tap.weight > 128 ? tap.last : tap.first;
}

}  // namespace

bool RepeatsRowAbove(const PictureScale& scale, int row) {
  return !scale.shrink_y && row > 0 && row < scale.height && RowRead(scale, row) == RowRead(scale, row - 1);
}

void ScaleLitPixels(const PictureScale& scale, std::span<const std::uint32_t> lit, std::vector<TargetPixel>& out,
                    RepeatedRows repeated) {
  out.clear();
  if (scale.width <= 0 || scale.height <= 0) return;
  if (!scale.shrink_y) {
    // Each target row reads one picture row: a picture row's pixels are
    // scaled once, for the first target row reading it, and copied to the
    // others. Picture rows in order give target rows in order.
    const bool leave_out = repeated == RepeatedRows::LeftOut;
    for (std::size_t at = 0; at < lit.size();) {
      const int y = LitPixelY(lit[at]);
      const std::size_t end = LitRowEnd(lit, at);
      if (y >= scale.source_height) break;
      const auto [first_row, end_row] = scale.row_reach[static_cast<std::size_t>(y)];
      std::size_t start = 0;
      std::size_t count = 0;
      bool scaled = false;
      for (int ty = first_row; ty < end_row; ++ty) {
        // Rows read whole: each row in the reach shows this one, and all but
        // the first repeat the row above; no tap need be read.
        if (!scale.rows_read_whole && RowRead(scale, ty) != y) continue;
        if (!scaled) {
          start = out.size();
          for (std::size_t i = at; i < end; ++i) PutScaledPixel(scale, lit[i], ty, out);
          count = out.size() - start;
          scaled = true;
          continue;
        }
        if (leave_out && (scale.rows_read_whole || RepeatsRowAbove(scale, ty))) continue;
        for (std::size_t i = start; i < start + count; ++i) {
          TargetPixel pixel = out[i];
          pixel.y = static_cast<std::uint16_t>(ty);
          out.push_back(pixel);
        }
      }
      at = end;
    }
    return;
  }
  thread_local std::vector<std::uint32_t> begin;
  thread_local std::vector<std::uint32_t> next;  // per picture row of a target row: its next lit pixel
  // Shrunk: target row by target row, each the picture rows it reads, column
  // by column across them: the target pixels come out in reading order, with no sort.
  IndexRows(lit, scale.source_height, begin);
  for (int ty = 0; ty < scale.height; ++ty) {
    const ScaleTap& tap = scale.rows[static_cast<std::size_t>(ty)];
    const int first = tap.first;
    const int last = tap.last;
    if (begin[static_cast<std::size_t>(first)] == begin[static_cast<std::size_t>(last) + 1]) continue;  // all black
    const int rows = last - first + 1;
    next.assign(begin.begin() + first, begin.begin() + last + 1);
    while (true) {
      int row = -1;  // the row whose next pixel lies furthest left
      int x = 0;
      for (int r = 0; r < rows; ++r) {
        const auto at = static_cast<std::size_t>(r);
        if (next[at] == begin[static_cast<std::size_t>(first + r) + 1]) continue;
        const int candidate = LitPixelX(lit[next[at]]);
        if (row < 0 || candidate < x) row = r, x = candidate;
      }
      if (row < 0) break;
      PutScaledPixel(scale, lit[next[static_cast<std::size_t>(row)]++], ty, out);
    }
  }
}

}  // namespace console
