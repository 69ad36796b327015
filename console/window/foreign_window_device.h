#pragma once

#include <cstdint>
#include <memory>

#include "console/device.h"
#include "console/palette.h"
#include "console/picture_scale.h"

namespace console {

// The screensaver hack's device: the picture drawn into an X window that
// another program (the screensaver daemon) made, or into the root window.
// It reads no keyboard or mouse, asks nothing of the window (no size, title
// or full screen), never beeps, follows the window's size, and reports an
// ending (CloseRequest) when SIGTERM or SIGINT arrives or the window goes
// away. Open throws RunTimeFailure when the display or window cannot be used.
// window 0 means the screen's root window.
std::unique_ptr<Device> MakeForeignWindowDevice(std::uint64_t window);

// The program loads this device from a module of its own, so that only a hack
// loads libX11; the module exports one function of this name and type, which
// makes a device as MakeForeignWindowDevice does; the caller owns it.
inline constexpr const char kForeignWindowModuleEntry[] = "velmorandistrel_make_foreign_window_device";
using MakeForeignWindowDeviceFunction = Device* (*)(std::uint64_t window);

// The largest 4:3 area inside a window of the given size, centred.
PixelRect FitFourByThree(int area_width, int area_height);

// How a true-colour visual packs a colour into a pixel, from its channel masks.
struct PixelLayout {
  int red_shift = 16, green_shift = 8, blue_shift = 0;  // each channel's lowest bit in the pixel
  int red_bits = 8, green_bits = 8, blue_bits = 8;      // and how many bits it has (at most 8 are used)
};
PixelLayout PixelLayoutFor(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask);
std::uint32_t PixelFor(const PixelLayout& layout, Rgb colour);

}  // namespace console
