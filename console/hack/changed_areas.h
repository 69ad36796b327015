#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "console/picture_scale.h"

namespace console {

// Merges areas wherever the one rectangle around two takes at most `slack`
// pixels more than the two, as MergeNearbyAreas does, but for areas that come
// by their top row (a show's changed runs scaled): an area is compared only
// with the areas above it that still reach close enough to take it, a few in
// a star field, since two areas `gap` rows apart take at least gap times the
// upper one's width more together. Areas out of that order are merged less,
// never lost: every pixel of the areas stays in one of them.
void MergeCloseAreas(std::vector<PixelRect>& areas, int slack);

// Whether every picture pixel that the target pixels of `area` read is black
// (palette index 0), so that the area scales to black: a star's old place,
// filled rather than scaled and sent.
bool ReadsOnlyBlack(const PictureScale& scale, std::span<const std::uint8_t> picture, PixelRect area);

}  // namespace console
