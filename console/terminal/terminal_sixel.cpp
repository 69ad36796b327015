#include "console/terminal/terminal_sixel.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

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
    for (int i = 0; i < count; ++i) out.push_back(sixel);  // a short run: cheaper than a counted append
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

// One colour's pixels of one band (given in reading order): a character each
// column they light, '?' (nothing) over the gaps. The colour's pixels are
// gathered as column and row, sorted by column, and each column's rows merged.
void AppendColourOfBand(std::string& out, std::span<const TargetPixel> band, int band_top, std::uint8_t colour,
                        std::vector<std::uint32_t>& places) {
  out.push_back('$');  // back to the band's start: paint over the black
  out.push_back('#');
  AppendDecimal(out, colour);
  places.clear();
  for (const TargetPixel& pixel : band) {
    if (pixel.colour == colour) places.push_back(static_cast<std::uint32_t>(pixel.x) << 3 | (pixel.y - band_top));
  }
  // A band's rows each come in column order: their merge is a short insertion sort.
  for (std::size_t i = 1; i < places.size(); ++i) {
    const std::uint32_t place = places[i];
    std::size_t to = i;
    for (; to > 0 && places[to - 1] > place; --to) places[to] = places[to - 1];
    places[to] = place;
  }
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
  for (std::size_t i = 0; i < places.size();) {
    const auto x = static_cast<int>(places[i] >> 3);
    int bits = 0;
    for (; i < places.size() && static_cast<int>(places[i] >> 3) == x; ++i) bits |= 1 << (places[i] & 7);
    if (x > column) put('?', x - column);
    put(static_cast<char>('?' + bits), 1);
    column = x + 1;
  }
  if (run_count > 0) AppendRun(out, run, run_count);
}

}  // namespace

void AppendSixelImage(std::string& out, std::span<const TargetPixel> pixels, int width, int height, int row,
                      int column) {
  // Band by band, colour by colour, column by column: the pixels' reading order gives the bands.
  std::uint16_t used = 1;  // black paints every band
  for (const TargetPixel& pixel : pixels) used = static_cast<std::uint16_t>(used | 1U << pixel.colour);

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
  thread_local std::vector<std::uint32_t> places;  // a colour's pixels in a band: kept, so no frame allocates
  const int bands = (height + kBand - 1) / kBand;
  std::string black_band = "#0";  // how every full band starts: made once (short enough to need no allocation)
  AppendRun(black_band, static_cast<char>('?' + (1 << kBand) - 1), width);
  for (int band = 0; band < bands; ++band) {
    if (band > 0) out += '-';
    const int rows = std::min(kBand, height - band * kBand);
    if (rows == kBand) {
      out += black_band;
    } else {
      out += "#0";
      AppendRun(out, static_cast<char>('?' + (1 << rows) - 1), width);
    }
    std::size_t end = next;
    std::uint16_t colours = 0;  // the band's colours
    const int below = (band + 1) * kBand;  // the first row of the next band
    for (; end < pixels.size() && pixels[end].y < below; ++end) colours |= 1U << pixels[end].colour;
    const std::span<const TargetPixel> of_band = pixels.subspan(next, end - next);
    for (; colours != 0; colours &= colours - 1) {
      AppendColourOfBand(out, of_band, band * kBand, static_cast<std::uint8_t>(std::countr_zero(colours)), places);
    }
    next = end;
  }
  out += "\x1b\\";
}

}  // namespace console
