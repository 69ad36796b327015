#include "console/hack/changed_areas.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace console {

void MergeCloseAreas(std::vector<PixelRect>& areas, int slack) {
  constexpr std::size_t kMostOpen = 32;  // kept areas still compared, the oldest dropped first
  std::array<std::size_t, kMostOpen> open{};
  std::size_t open_count = 0;
  std::size_t kept = 0;
  const auto size = [](const PixelRect& r) { return static_cast<long long>(r.width) * r.height; };
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const PixelRect area = areas[i];
    if (area.width <= 0 || area.height <= 0) continue;
    bool merged = false;
    std::size_t still_open = 0;
    for (std::size_t k = 0; k < open_count; ++k) {
      PixelRect& other = areas[open[k]];
      const long long gap = area.y - (other.y + other.height);
      if (gap > 0 && gap * other.width > slack) continue;  // nor can any area further down take it
      open[still_open++] = open[k];
      if (merged) continue;
      const int left = std::min(other.x, area.x);
      const int top = std::min(other.y, area.y);
      const PixelRect both{left, top, std::max(other.x + other.width, area.x + area.width) - left,
                           std::max(other.y + other.height, area.y + area.height) - top};
      if (size(both) <= size(other) + size(area) + slack) {
        other = both;
        merged = true;
      }
    }
    open_count = still_open;
    if (merged) continue;
    areas[kept] = area;
    if (open_count == kMostOpen) {
      std::copy(open.begin() + 1, open.end(), open.begin());
      --open_count;
    }
    open[open_count++] = kept++;
  }
  areas.resize(kept);
}

bool ReadsOnlyBlack(const PictureScale& scale, std::span<const std::uint8_t> picture, PixelRect area) {
  if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 || area.x + area.width > scale.width ||
      area.y + area.height > scale.height) {
    return false;
  }
  // The taps run in order: the first target column reads from the leftmost picture column on, the last to the
  // rightmost; so for rows.
  const int left = scale.columns[static_cast<std::size_t>(area.x)].first;
  const int right = scale.columns[static_cast<std::size_t>(area.x + area.width - 1)].last;
  const int top = scale.rows[static_cast<std::size_t>(area.y)].first;
  const int bottom = scale.rows[static_cast<std::size_t>(area.y + area.height - 1)].last;
  const auto stride = static_cast<std::size_t>(scale.source_width);
  if (picture.size() < static_cast<std::size_t>(bottom + 1) * stride) return false;
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* row = picture.data() + static_cast<std::size_t>(y) * stride;
    for (int x = left; x <= right; ++x) {
      if ((row[x] & 15U) != 0) return false;
    }
  }
  return true;
}

}  // namespace console
