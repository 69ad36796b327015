#include "console/picture_scale.h"

#include <algorithm>

#include "console/adapter.h"

namespace console {

namespace {

// Shrinking: target pixel t covers picture pixels [t*S/T, (t+1)*S/T), at least
// one each, together every picture pixel exactly once.
std::vector<ScaleTap> ShrinkTaps(int target, int source) {
  std::vector<ScaleTap> taps(static_cast<std::size_t>(target));
  for (int t = 0; t < target; ++t) {
    const int first = static_cast<int>(static_cast<long long>(t) * source / target);
    const int end = static_cast<int>(static_cast<long long>(t + 1) * source / target);
    taps[static_cast<std::size_t>(t)] = {first, std::max(first, end - 1), 0};
  }
  return taps;
}

// Enlarging: nearest neighbour to the largest whole multiple N = k*S that
// fits, then smoothly from N to the target by the area each target pixel
// covers. A target pixel spans N/T <= 1 pixels of the whole-multiple picture,
// so at most two, and those differ only where it straddles the edge between
// two picture pixels: each edge blends one target pixel, all others are pure.
std::vector<ScaleTap> EnlargeTaps(int target, int source) {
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
      if (weight >= 256) {
        tap = {last, last, 0};
      } else if (weight > 0) {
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

Rgb Brighter(Rgb a, Rgb b) { return Brightness(b) > Brightness(a) ? b : a; }

// One target pixel along a row of the picture.
template <typename Pixel>
Rgb SampleRow(const PictureScale& scale, const ScaleTap& tap, Pixel pixel, int row) {
  if (!scale.shrink_x) {
    const Rgb left = pixel(tap.first, row);
    return tap.weight == 0 ? left : Blend(left, pixel(tap.last, row), tap.weight);
  }
  Rgb best = pixel(tap.first, row);
  for (int x = tap.first + 1; x <= tap.last; ++x) best = Brighter(best, pixel(x, row));
  return best;
}

PixelRect Clip(PixelRect area, int width, int height) {
  const int left = std::clamp(area.x, 0, width);
  const int top = std::clamp(area.y, 0, height);
  const int right = std::clamp(area.x + std::max(area.width, 0), 0, width);
  const int bottom = std::clamp(area.y + std::max(area.height, 0), 0, height);
  return {left, top, right - left, bottom - top};
}

// Rows first, then columns: each picture row the area reads is scaled along
// once into a line of target columns, then target rows take or combine lines.
// The lines' buffer only grows, so a frame of the same size allocates nothing.
template <typename Pixel>
void ScaleArea(const PictureScale& scale, Pixel pixel, PixelRect area, std::span<Rgb> out) {
  if (out.size() < static_cast<std::size_t>(scale.width) * static_cast<std::size_t>(scale.height)) return;
  area = Clip(area, scale.width, scale.height);
  if (area.width <= 0 || area.height <= 0) return;
  const int top = scale.rows[static_cast<std::size_t>(area.y)].first;  // taps run in order: first and last only grow
  const int bottom = scale.rows[static_cast<std::size_t>(area.y + area.height - 1)].last;
  const auto width = static_cast<std::size_t>(area.width);
  thread_local std::vector<Rgb> lines;
  lines.resize(static_cast<std::size_t>(bottom - top + 1) * width);
  const auto line = [&](int row) { return &lines[static_cast<std::size_t>(row - top) * width]; };
  for (int row = top; row <= bottom; ++row) {
    Rgb* into = line(row);
    for (int x = area.x; x < area.x + area.width; ++x) {
      into[x - area.x] = SampleRow(scale, scale.columns[static_cast<std::size_t>(x)], pixel, row);
    }
  }
  for (int y = area.y; y < area.y + area.height; ++y) {
    const ScaleTap& tap = scale.rows[static_cast<std::size_t>(y)];
    Rgb* target =
        &out[static_cast<std::size_t>(y) * static_cast<std::size_t>(scale.width) + static_cast<std::size_t>(area.x)];
    const Rgb* first = line(tap.first);
    if (scale.shrink_y) {
      for (std::size_t x = 0; x < width; ++x) {
        Rgb best = first[x];
        for (int row = tap.first + 1; row <= tap.last; ++row) best = Brighter(best, line(row)[x]);
        target[x] = best;
      }
    } else if (tap.weight == 0) {
      std::copy(first, first + width, target);
    } else {
      const Rgb* last = line(tap.last);
      for (std::size_t x = 0; x < width; ++x) target[x] = Blend(first[x], last[x], tap.weight);
    }
  }
}

}  // namespace

PictureScale MakePictureScale(int width, int height, int source_width, int source_height) {
  PictureScale scale;
  if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0) return scale;
  scale.width = width;
  scale.height = height;
  scale.source_width = source_width;
  scale.source_height = source_height;
  scale.shrink_x = width < source_width;
  scale.shrink_y = height < source_height;
  scale.columns = scale.shrink_x ? ShrinkTaps(width, source_width) : EnlargeTaps(width, source_width);
  scale.rows = scale.shrink_y ? ShrinkTaps(height, source_height) : EnlargeTaps(height, source_height);
  scale.column_reach = Reach(scale.columns, source_width);
  scale.row_reach = Reach(scale.rows, source_height);
  return scale;
}

PictureScale MakePictureScale(int width, int height) {
  return MakePictureScale(width, height, kScreenWidth, kScreenHeight);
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

void ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices, PixelRect area,
                  std::span<Rgb> out) {
  if (indices.size() < static_cast<std::size_t>(scale.source_width) * static_cast<std::size_t>(scale.source_height)) {
    return;
  }
  const std::size_t stride = static_cast<std::size_t>(scale.source_width);
  const auto pixel = [&](int x, int y) {
    return kPalette[indices[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] & 15U];
  };
  ScaleArea(scale, pixel, area, out);
}

void ScalePicture(const PictureScale& scale, std::span<const Rgb> colours, PixelRect area, std::span<Rgb> out) {
  if (colours.size() < static_cast<std::size_t>(scale.source_width) * static_cast<std::size_t>(scale.source_height)) {
    return;
  }
  const std::size_t stride = static_cast<std::size_t>(scale.source_width);
  const auto pixel = [&](int x, int y) {
    return colours[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)];
  };
  ScaleArea(scale, pixel, area, out);
}

std::vector<Rgb> ScalePicture(const PictureScale& scale, std::span<const std::uint8_t> indices) {
  std::vector<Rgb> out(static_cast<std::size_t>(scale.width) * static_cast<std::size_t>(scale.height));
  ScalePicture(scale, indices, {0, 0, scale.width, scale.height}, out);
  return out;
}

}  // namespace console
