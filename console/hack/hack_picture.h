#pragma once

#include <cstdint>
#include <vector>

#include "console/adapter.h"
#include "console/palette.h"
#include "console/picture_scale.h"

namespace console {

// The picture as the screensaver hack's device puts it into a window: its
// place, the pixels' layout, and the cheap ways of finding what changed.

// The largest 4:3 area inside a window of the given size, centred.
PixelRect FitFourByThree(int area_width, int area_height);

// How a true-colour visual packs a colour into a pixel, from its channel masks.
struct PixelLayout {
  int red_shift = 16, green_shift = 8, blue_shift = 0;  // each channel's lowest bit in the pixel
  int red_bits = 8, green_bits = 8, blue_bits = 8;      // and how many bits it has (at most 8 are used)
};
PixelLayout PixelLayoutFor(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask);
std::uint32_t PixelFor(const PixelLayout& layout, Rgb colour);

// Joins window areas on the same rows that overlap, touch or lie at most `gap`
// pixels apart, sorted by row (scaled down, neighbouring picture rows share window rows).
void JoinTargetAreas(std::vector<PixelRect>& areas, int gap);

// The first index at or after `from` where two rows of `width` bytes differ; width when none does.
int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int from, int width);

// Whether the scale grows along neither axis: then every picture pixel lands in
// exactly one target pixel, and the brightest of them wins.
bool ShrinksOnly(const PictureScale& scale);

// The picture (palette indices) shrunk as ScalePicture shrinks it, as palette
// indices: the brightest picture pixel under each target pixel, the first of
// equals in reading order. Only lit pixels are visited, and with the page's
// drawn spans only those (everything outside them is black), so a picture of a
// hundred stars on black costs a few hundred short rows.
void ShrinkBrightest(const PictureScale& scale, const std::uint8_t* picture, std::vector<std::uint8_t>& target,
                     const DrawnSpans* drawn = nullptr);

}  // namespace console
