#pragma once

#include <cstdint>
#include <vector>

#include "console/adapter.h"

namespace console {

// Draws one text cell (row and column from 0) through the font into a
// 640x350 picture of palette indices.
void DrawTextCell(const TextCell& cell, int row, int column, std::uint8_t* picture);
// The 640x350 picture a monitor shows for a text screen: every cell drawn.
void RenderTextScreen(const TextScreen& screen, std::vector<std::uint8_t>& picture);
// For tests: the picture of the adapter's visible state, the text screen or
// the shown page.
void RenderPicture(const Adapter& adapter, std::vector<std::uint8_t>& picture);

}  // namespace console
