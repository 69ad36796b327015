#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace console {

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The standard 16-colour palette of the colour adapters, which the program never changes.
inline constexpr std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// How bright a colour looks (Rec. 601 weights, 0..255000): the measure of
// "brightest" wherever pixels are merged. The 16 colours all differ in it.
constexpr int Brightness(Rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

// Each palette colour's brightness, looked up rather than weighed: the scalers ask it for every pixel they merge.
inline constexpr std::array<int, 16> kPaletteBrightness = [] {
  std::array<int, 16> brightness{};
  for (std::size_t i = 0; i < brightness.size(); ++i) brightness[i] = Brightness(kPalette[i]);
  return brightness;
}();
constexpr int Brightness(std::uint8_t colour) { return kPaletteBrightness[colour & 15U]; }

// Where two pixels fall on one, the brighter wins; of two as bright, the one already there.
constexpr bool Brighter(Rgb candidate, Rgb there) { return Brightness(candidate) > Brightness(there); }
constexpr bool Brighter(std::uint8_t candidate, std::uint8_t there) {
  return Brightness(candidate) > Brightness(there);
}

}  // namespace console
