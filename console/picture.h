#pragma once

#include <cstdint>
#include <vector>

#include "console/adapter.h"

namespace console {

// The 640x350 picture a monitor shows for a text screen, one palette index per
// pixel: the text cells drawn through the font.
void RenderTextScreen(const TextScreen& screen, std::vector<std::uint8_t>& picture);
// For tests: the picture of the adapter's visible state, the text screen or
// the shown page.
void RenderPicture(const Adapter& adapter, std::vector<std::uint8_t>& picture);

}  // namespace console
