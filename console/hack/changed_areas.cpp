#include "console/hack/changed_areas.h"

#include <cstddef>

namespace console {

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
