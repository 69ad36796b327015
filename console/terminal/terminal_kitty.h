#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/picture_scale.h"
#include "console/png.h"
#include "console/terminal/terminal_sequences.h"  // kKittyImageId, kKittyDeleteImage

namespace console {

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
  std::vector<TargetPixel> pixels;  // a shrunk picture's
  std::vector<NonZeroByte> bytes;
  std::vector<std::uint8_t> zlib;
  std::vector<std::uint8_t> png;
  KeptDeflateCodes codes;  // the whole pictures'
  std::string keys;
};

// Appends the command that replaces pixels `area` of the image shown in
// place (the protocol's editing of an image's root frame), with the area's
// palette indices (its lines, area.width wide, and the rows that show them) as
// compressed RGB. The terminal is asked not to answer. Pure: no I/O.
void AppendKittyEdit(std::string& out, const PixelRect& area, const ScaledLines& lines, KittyScratch& scratch);

// Appends the sequences that move the cursor to the place and show the
// picture (black but for the lit picture pixels, in reading order, at the
// scale's target size: a scale made with ScaleEdges::Nearest) as a
// compressed PNG, replacing the image before. The terminal is asked not to
// answer. Pure: no I/O.
void AppendKittyImage(std::string& out, std::span<const std::uint32_t> lit, const PictureScale& scale,
                      const PicturePlace& place, KittyScratch& scratch);

// Standard base64 with padding, appended.
void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace console
