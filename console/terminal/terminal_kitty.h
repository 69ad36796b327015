#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/png.h"
#include "console/picture_scale.h"

namespace console {

// The one image the program shows through the kitty graphics protocol; each
// frame replaces it in place, so no images pile up in the terminal's memory.
inline constexpr int kKittyImageId = 1640350;

// Where a picture goes: the cell its top-left corner is in (0-based) and the
// pixel offset inside that cell.
struct PicturePlace {
  int row = 0;
  int column = 0;
  int x_offset = 0;
  int y_offset = 0;
};

// What the kitty encoder keeps between frames so a frame allocates nothing.
struct KittyScratch {
  std::vector<NonZeroByte> bytes;
  std::vector<std::uint8_t> zlib;
  std::vector<std::uint8_t> png;
  std::string base64;
};

// Appends the sequences that move the cursor to the place and show the
// picture (width x height, black but for the lit pixels, sorted as
// PixelScaler gives them) as a compressed PNG, replacing the image before.
// The terminal is asked not to answer. Pure: no I/O.
void AppendKittyImage(std::string& out, std::span<const TargetPixel> pixels, int width, int height,
                      const PicturePlace& place, KittyScratch& scratch);

// Deletes the image and frees its data in the terminal.
constexpr char kKittyDeleteImage[] = "\x1b_Ga=d,d=I,i=1640350,q=2\x1b\\";

// Standard base64 with padding, appended.
void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace console
