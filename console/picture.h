#pragma once

#include <cstdint>
#include <vector>

#include "console/adapter.h"

namespace console {

// The 640x350 picture a monitor shows for the adapter's visible state, one
// palette index per pixel: the text cells drawn through the font in text mode,
// the shown page in graphics mode.
void RenderPicture(const Adapter& adapter, std::vector<std::uint8_t>& picture);
void RenderTextScreen(const TextScreen& screen, std::vector<std::uint8_t>& picture);

}  // namespace console
