#pragma once

#include <cstdint>

#include "console/console.h"

// A filled, double-lined frame on the text screen. The frame is drawn on the
// given rows and columns and the interior lies strictly between them. Returns
// with the panel's colours set, for the text written into it next.
void DrawPanel(console::Console& console, std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
               std::int16_t foreground, std::int16_t background);

// Waits the given seconds, throwing away every key pressed meanwhile. Returns
// at the first look at the clock after the target, never before it.
void Pause(console::Console& console, float seconds);
