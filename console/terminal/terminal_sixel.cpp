#include "console/terminal/terminal_sixel.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <string>
#include <vector>

#include "console/nearly_ordered.h"
#include "console/palette.h"
#include "console/terminal/frame_writer.h"

namespace console {
namespace {

constexpr int kBand = 6;  // rows a sixel character covers

// count repetitions of one sixel character; runs of four or more are counted.
void AddRun(FrameWriter& out, char sixel, int count) {
  char* to = out.Reserve(FrameWriter::kMostDigits + 2);
  if (count >= 4) {
    *to++ = '!';
    to = std::to_chars(to, to + FrameWriter::kMostDigits, count).ptr;
    *to++ = sixel;
  } else {
    for (int i = 0; i < count; ++i) *to++ = sixel;  // a short run: cheaper than a counted one
  }
  out.Wrote(to);
}

int Percent(std::uint8_t level) { return (level * 100 + 127) / 255; }

void AddRegisters(FrameWriter& out, std::uint16_t used) {
  for (int colour = 0; colour < 16; ++colour) {
    if ((used & (1U << colour)) == 0) continue;
    const Rgb rgb = kPalette[static_cast<std::size_t>(colour)];
    out.Add('#');
    out.AddDecimal(colour);
    out.Add(";2;");
    out.AddDecimal(Percent(rgb.r));
    out.Add(';');
    out.AddDecimal(Percent(rgb.g));
    out.Add(';');
    out.AddDecimal(Percent(rgb.b));
  }
}

// A band pixel as one word that sorts by colour, then column, then row.
constexpr std::uint32_t BandPlace(const TargetPixel& pixel, int band_top) {
  return static_cast<std::uint32_t>(pixel.colour) << 24 | static_cast<std::uint32_t>(pixel.x) << 3 |
         static_cast<std::uint32_t>(pixel.y - band_top);
}
constexpr std::uint8_t PlaceColour(std::uint32_t place) { return static_cast<std::uint8_t>(place >> 24); }
constexpr int PlaceColumn(std::uint32_t place) { return static_cast<int>((place >> 3) & 0x1FFFFF); }
constexpr std::size_t kFewBandPixels = 64;  // sorted by insertion

// The colours of one band (its pixels given in reading order), one after
// another: a character each column a colour lights, '?' (nothing) over the
// gaps. The band's pixels are gathered as colour, column and row, sorted once,
// and each column's rows of a colour merged.
void AddColoursOfBand(FrameWriter& out, std::span<const TargetPixel> band, int band_top,
                      std::vector<std::uint32_t>& places) {
  places.resize(band.size());
  // Read through locals: the writer's stores are of chars, which may alias anything.
  std::uint32_t* const first = places.data();
  const std::size_t count = places.size();
  for (std::size_t i = 0; i < count; ++i) first[i] = BandPlace(band[i], band_top);
  // A band's rows each come in column order, mostly of one colour: little to move.
  SortNearlyOrdered(std::span<std::uint32_t>(first, count), kFewBandPixels);
  for (std::size_t i = 0; i < count;) {
    const std::uint8_t colour = PlaceColour(first[i]);
    out.Add('$');  // back to the band's start: paint over the black
    out.Add('#');
    out.AddDecimal(colour);
    int column = 0;  // next column to be written
    char run = 0;
    int run_count = 0;
    auto put = [&](char sixel, int length) {
      if (sixel == run) {
        run_count += length;
        return;
      }
      if (run_count > 0) AddRun(out, run, run_count);
      run = sixel;
      run_count = length;
    };
    while (i < count && PlaceColour(first[i]) == colour) {
      const std::uint32_t column_of = first[i] >> 3;  // colour and column
      const int x = PlaceColumn(first[i]);
      int bits = 0;
      for (; i < count && (first[i] >> 3) == column_of; ++i) bits |= 1 << (first[i] & 7);
      if (x > column) put('?', x - column);
      put(static_cast<char>('?' + bits), 1);
      column = x + 1;
    }
    if (run_count > 0) AddRun(out, run, run_count);
  }
}

}  // namespace

void AppendSixelImage(std::string& frame, std::span<const TargetPixel> pixels, int width, int height, int row,
                      int column) {
  // Band by band, colour by colour, column by column: the pixels' reading order gives the bands.
  std::uint16_t used = 1;  // black paints every band
  for (const TargetPixel& pixel : pixels) used = static_cast<std::uint16_t>(used | 1U << pixel.colour);

  FrameWriter out(frame);
  out.Add("\x1b[");
  out.AddDecimal(row + 1);
  out.Add(';');
  out.AddDecimal(column + 1);
  out.Add('H');
  // Pixel aspect 1:1, pixels not painted keep what is there, then the size.
  out.Add("\x1bP0;1;0q\"1;1;");
  out.AddDecimal(width);
  out.Add(';');
  out.AddDecimal(height);
  AddRegisters(out, used);
  thread_local std::vector<std::uint32_t> places;  // a band's pixels: kept, so no frame allocates
  const int bands = (height + kBand - 1) / kBand;
  std::string black_band;  // how every full band starts: made once (short enough to need no allocation)
  {
    FrameWriter black(black_band);
    black.Add("#0");
    AddRun(black, static_cast<char>('?' + (1 << kBand) - 1), width);
  }
  std::size_t next = 0;
  for (int band = 0; band < bands; ++band) {
    if (band > 0) out.Add('-');
    const int rows = std::min(kBand, height - band * kBand);
    if (rows == kBand) {
      out.Add(black_band);
    } else {
      out.Add("#0");
      AddRun(out, static_cast<char>('?' + (1 << rows) - 1), width);
    }
    std::size_t end = next;
    const int below = (band + 1) * kBand;  // the first row of the next band
    while (end < pixels.size() && pixels[end].y < below) ++end;
    if (end > next) AddColoursOfBand(out, pixels.subspan(next, end - next), band * kBand, places);
    next = end;
  }
  out.Add("\x1b\\");
}

}  // namespace console
