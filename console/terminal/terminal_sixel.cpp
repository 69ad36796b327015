#include "console/terminal/terminal_sixel.h"

#include <algorithm>

#include "console/palette.h"
#include "console/terminal/terminal_sequences.h"

namespace console {
namespace {

constexpr int kBand = 6;  // rows a sixel character covers

// count repetitions of one sixel character; runs of four or more are counted.
void AppendRun(std::string& out, char sixel, int count) {
  if (count >= 4) {
    out += '!';
    AppendDecimal(out, count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

int Percent(std::uint8_t level) { return (level * 100 + 127) / 255; }

void AppendRegisters(std::string& out, std::uint16_t used) {
  for (int colour = 0; colour < 16; ++colour) {
    if ((used & (1U << colour)) == 0) continue;
    const Rgb rgb = kPalette[static_cast<std::size_t>(colour)];
    out += '#';
    AppendDecimal(out, colour);
    out += ";2;";
    AppendDecimal(out, Percent(rgb.r));
    out += ';';
    AppendDecimal(out, Percent(rgb.g));
    out += ';';
    AppendDecimal(out, Percent(rgb.b));
  }
}

// One colour's pixels of one band, sorted by column: a character each column
// they light, '?' (nothing) over the gaps.
void AppendColourOfBand(std::string& out, std::span<const TargetPixel> pixels, int band_top) {
  out += "$#";  // back to the band's start: paint over the black
  AppendDecimal(out, pixels.front().colour);
  int column = 0;  // next column to be written
  char run = 0;
  int run_count = 0;
  auto put = [&](char sixel, int count) {
    if (sixel == run) {
      run_count += count;
      return;
    }
    if (run_count > 0) AppendRun(out, run, run_count);
    run = sixel;
    run_count = count;
  };
  for (std::size_t i = 0; i < pixels.size();) {
    const int x = pixels[i].x;
    int bits = 0;
    for (; i < pixels.size() && pixels[i].x == x; ++i) bits |= 1 << (pixels[i].y - band_top);
    if (x > column) put('?', x - column);
    put(static_cast<char>('?' + bits), 1);
    column = x + 1;
  }
  if (run_count > 0) AppendRun(out, run, run_count);
}

}  // namespace

void AppendSixelImage(std::string& out, std::span<const TargetPixel> pixels, int width, int height, int row, int column,
                      std::vector<TargetPixel>& scratch) {
  // Band by band, colour by colour, column by column.
  scratch.assign(pixels.begin(), pixels.end());
  std::sort(scratch.begin(), scratch.end(), [](const TargetPixel& a, const TargetPixel& b) {
    const int band_a = a.y / kBand;
    const int band_b = b.y / kBand;
    if (band_a != band_b) return band_a < band_b;
    if (a.colour != b.colour) return a.colour < b.colour;
    return a.x < b.x;
  });
  std::uint16_t used = 1;  // black paints every band
  for (const TargetPixel& pixel : scratch) used = static_cast<std::uint16_t>(used | 1U << pixel.colour);

  out += "\x1b[";
  AppendDecimal(out, row + 1);
  out += ';';
  AppendDecimal(out, column + 1);
  out += 'H';
  // Pixel aspect 1:1, pixels not painted keep what is there, then the size.
  out += "\x1bP0;1;0q\"1;1;";
  AppendDecimal(out, width);
  out += ';';
  AppendDecimal(out, height);
  AppendRegisters(out, used);
  std::size_t next = 0;
  const int bands = (height + kBand - 1) / kBand;
  for (int band = 0; band < bands; ++band) {
    if (band > 0) out += '-';
    const int rows = std::min(kBand, height - band * kBand);
    out += "#0";
    AppendRun(out, static_cast<char>('?' + (1 << rows) - 1), width);
    while (next < scratch.size() && scratch[next].y / kBand == band) {
      std::size_t end = next;
      while (end < scratch.size() && scratch[end].y / kBand == band && scratch[end].colour == scratch[next].colour) {
        ++end;
      }
      AppendColourOfBand(out, std::span(scratch).subspan(next, end - next), band * kBand);
      next = end;
    }
  }
  out += "\x1b\\";
}

}  // namespace console
