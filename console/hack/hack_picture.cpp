/*
 * Places a 4:3 picture in a window, packs colours into a visual's pixels, merges areas to redraw,
 * finds changed bytes in a row and shrinks palette pictures. It is plain arithmetic on the
 * caller's memory: nothing here talks to the display or keeps state between calls. PixelLayoutFor
 * turns a visual's masks into the shifts and widths that PixelFor then applies to a colour.
 * JoinTargetAreas and ShrinkBrightest rewrite the vector they are given.
 */
#include "console/hack/hack_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

namespace console {

PixelRect FitFourByThree(int area_width, int area_height) {
  if (area_width <= 0 || area_height <= 0) return {};
  // Both divisions round to the nearest pixel, and the long long factors keep the products from
  // overflowing int. A 1920x1080 area gives height 1080, width 1440 and x 240; 1000x1000 gives
  // 1000x750 with y 125.
  const int height = std::min(area_height, static_cast<int>((area_width * 3LL + 2) / 4));
  const int width = std::min(area_width, static_cast<int>((height * 4LL + 1) / 3));
  return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

PixelLayout PixelLayoutFor(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask) {
  // An empty mask would count as many zeros as the type has bits, too far to shift a 32-bit pixel,
  // so it gets shift 0.
  const auto shift = [](unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); };
  // At most 8, so that PixelFor's 8 - bits never goes negative.
  const auto bits = [](unsigned long mask) { return std::min(8, std::popcount(mask)); };
  return {shift(red_mask), shift(green_mask), shift(blue_mask), bits(red_mask), bits(green_mask), bits(blue_mask)};
}

std::uint32_t PixelFor(const PixelLayout& layout, Rgb colour) {
  const auto channel = [](std::uint8_t value, int shift, int bits) {
    // Keeps the channel's top bits: with mask 0xF800 (shift 11, 5 bits), 255 becomes 31 and lands
    // as 0xF800. With 0 bits the value shifts away to 0.
    return static_cast<std::uint32_t>(value >> (8 - bits)) << shift;
  };
  return channel(colour.r, layout.red_shift, layout.red_bits) |
         channel(colour.g, layout.green_shift, layout.green_bits) |
         channel(colour.b, layout.blue_shift, layout.blue_bits);
}

void JoinTargetAreas(std::vector<PixelRect>& areas, int gap) {
  // Insertion sort: the areas of one frame come in row order already, nearly sorted.
  const auto before = [](const PixelRect& a, const PixelRect& b) {
    // Only areas with the same y and height can join, so these sort first and bring such areas
    // side by side, left to right.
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
      // With gap 2, an area at x 0 of width 4 takes in one at x 6 of width 3, making width 9.
      if (area.y == last.y && area.height == last.height && area.x <= last.x + last.width + gap) {
        // The larger right edge counts, since the new area may end inside the last one.
        last.width = std::max(last.x + last.width, area.x + area.width) - last.x;
        continue;
      }
    }
    areas[kept++] = area;
  }
  areas.resize(kept);
}

namespace {

// The eight bytes from x: which bits differ.
std::uint64_t DifferAt(const std::uint8_t* a, const std::uint8_t* b, int x) {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  std::memcpy(&left, a + x, 8);
  std::memcpy(&right, b + x, 8);
  return left ^ right;
}

int FirstByte(std::uint64_t differ) {
  // The byte lowest in memory is the least significant on a little-endian machine, the most
  // significant on a big-endian one. On the former, 0x50000 has 16 trailing zeros: byte 2. The
  // argument must not be 0.
  return (std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ)) / 8;
}

}  // namespace

int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int from, int width) {
  int x = from;
  for (; x < width && x % 8 != 0; ++x) {
    if (a[x] != b[x]) return x;
  }
  // Most of a row is unchanged: 32 bytes a step, then the word that differs.
  for (; x + 32 <= width; x += 32) {
    if ((DifferAt(a, b, x) | DifferAt(a, b, x + 8) | DifferAt(a, b, x + 16) | DifferAt(a, b, x + 24)) != 0) break;
  }
  for (; x + 8 <= width; x += 8) {
    if (const std::uint64_t differ = DifferAt(a, b, x); differ != 0) return x + FirstByte(differ);
  }
  for (; x < width; ++x) {
    if (a[x] != b[x]) return x;
  }
  // No difference is reported as width, one past the last column.
  return width;
}

bool ShrinksOnly(const PictureScale& scale) {
  // The same size counts as shrinking; an empty target does not.
  return scale.width > 0 && scale.height > 0 && scale.width <= scale.source_width &&
         scale.height <= scale.source_height;
}

void ShrinkBrightest(const PictureScale& scale, const std::uint8_t* picture, std::vector<std::uint8_t>& target,
                     const DrawnSpans* drawn) {
  // Cleared before the check below, so a scale that enlarges leaves an all-black target of the
  // right size.
  target.assign(static_cast<std::size_t>(scale.width) * static_cast<std::size_t>(scale.height), 0);
  if (!ShrinksOnly(scale)) return;
  const int width = scale.source_width;
  const int top = drawn != nullptr ? std::max(drawn->top, 0) : 0;
  const int bottom = drawn != nullptr ? std::min(drawn->bottom, scale.source_height - 1) : scale.source_height - 1;
  for (int y = top; y <= bottom; ++y) {
    const int left = drawn != nullptr ? std::max<int>(drawn->left[static_cast<std::size_t>(y)], 0) : 0;
    // The spans' right column is inclusive, hence the + 1; pixels outside the spans are taken as
    // black without being read.
    const int end = drawn != nullptr ? std::min<int>(drawn->right[static_cast<std::size_t>(y)] + 1, width) : width;
    if (left >= end) continue;
    const std::uint8_t* row = picture + static_cast<std::ptrdiff_t>(y) * width;
    // A first byte of 0, and each byte equal to the next, means the whole span is 0. For a single
    // pixel the compared length is 0, which counts as equal.
    if (row[left] == 0 && std::memcmp(row + left, row + left + 1, static_cast<std::size_t>(end - left - 1)) == 0) {
      continue;  // all black
    }
    std::uint8_t* into = &target[static_cast<std::size_t>(scale.row_reach[static_cast<std::size_t>(y)].first) *
                                 static_cast<std::size_t>(scale.width)];
    for (int x = left; x < end;) {
      if (x % 32 == 0 && x + 32 <= end) {
        std::uint64_t words[4];
        std::memcpy(words, row + x, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) == 0) {  // black never wins: the darkest colour
          x += 32;
          continue;
        }
      }
      if (const std::uint8_t colour = row[x] & 15U; colour != 0) {
        std::uint8_t& there = into[scale.column_reach[static_cast<std::size_t>(x)].first];
        // Strictly brighter, so between equally bright colours the one met first stays.
        if (Brightness(colour) > Brightness(there)) there = colour;
      }
      ++x;
    }
  }
}

}  // namespace console
