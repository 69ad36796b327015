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

// A column of one colour in a band: colour, column and the band's rows it
// lights, as one word that sorts by colour, then column.
constexpr std::uint32_t BandWord(std::uint8_t colour, int x, std::uint32_t bits) {
  return static_cast<std::uint32_t>(colour) << 24 | static_cast<std::uint32_t>(x) << 8 | bits;
}
constexpr std::uint8_t WordColour(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 24); }
constexpr int WordColumn(std::uint32_t word) { return static_cast<int>((word >> 8) & 0xFFFF); }
constexpr std::size_t kFewBandWords = 64;  // sorted by insertion

// One colour's characters across a band: '?' (nothing) over the gaps, runs
// of one character counted.
class ColourColumns {
 public:
  explicit ColourColumns(FrameWriter& out) : out_(out) {}
  ~ColourColumns() {
    if (run_count_ > 0) AddRun(out_, run_, run_count_);
  }
  ColourColumns(const ColourColumns&) = delete;
  ColourColumns& operator=(const ColourColumns&) = delete;

  // Target columns [from, to), lit in the band's rows `bits`; columns only ever further right.
  void Light(int from, int to, std::uint32_t bits) {
    if (from > column_) Put('?', from - column_);
    Put(static_cast<char>('?' + bits), to - from);
    column_ = to;
  }

 private:
  void Put(char sixel, int length) {
    if (sixel == run_) {
      run_count_ += length;
      return;
    }
    if (run_count_ > 0) AddRun(out_, run_, run_count_);
    run_ = sixel;
    run_count_ = length;
  }

  FrameWriter& out_;
  int column_ = 0;  // next column to be written
  char run_ = 0;
  int run_count_ = 0;
};

// Starts a colour's pass over the band: back to its start, to paint over the black.
void StartColour(FrameWriter& out, std::uint8_t colour) {
  out.Add('$');
  out.Add('#');
  out.AddDecimal(colour);
}

// The colours of one band from its words, one colour after another: the
// words sorted, each column's rows of a colour merged and lit across the
// target columns target_columns(column) gives ([first, second)).
template <typename TargetColumns>
void AddColours(FrameWriter& out, std::span<std::uint32_t> words, TargetColumns target_columns) {
  // A band's rows each come in column order, mostly of one colour: little to move.
  SortNearlyOrdered(words, kFewBandWords);
  // Read through locals: the writer's stores are of chars, which may alias anything.
  const std::uint32_t* const first = words.data();
  const std::size_t count = words.size();
  for (std::size_t i = 0; i < count;) {
    const std::uint8_t colour = WordColour(first[i]);
    StartColour(out, colour);
    ColourColumns columns(out);
    while (i < count && WordColour(first[i]) == colour) {
      const std::uint32_t column_of = first[i] >> 8;  // colour and column
      const auto [left, right] = target_columns(WordColumn(first[i]));
      std::uint32_t bits = 0;
      for (; i < count && (first[i] >> 8) == column_of; ++i) bits |= first[i] & 0xFFU;
      columns.Light(left, right, bits);
    }
  }
}

// The colours of one band from its target pixels (in reading order): a word each.
void AddColoursOfBand(FrameWriter& out, std::span<const TargetPixel> band, int band_top,
                      std::vector<std::uint32_t>& words) {
  words.resize(band.size());
  for (std::size_t i = 0; i < band.size(); ++i)
    words[i] = BandWord(band[i].colour, band[i].x, 1U << (band[i].y - band_top));
  AddColours(out, words, [](int x) { return std::pair(x, x + 1); });
}

// The band's rows [top, top + kBand) that a picture row's target rows [first, end) light.
std::uint32_t BandBits(std::pair<int, int> rows, int top) {
  const int from = std::max(rows.first, top) - top;
  const int to = std::min(rows.second, top + kBand) - top;
  return from < to ? ((1U << to) - 1) & ~((1U << from) - 1) : 0;
}

// The colours of one band from the lit picture pixels of the picture rows it
// shows (in reading order): a word each, lit across the target columns that
// show its picture column.
void AddColoursOfLitBand(FrameWriter& out, std::span<const std::uint32_t> lit, const PictureScale& scale, int top,
                         std::vector<std::uint32_t>& words) {
  words.clear();
  for (const std::uint32_t pixel : lit) {
    const int x = LitPixelX(pixel);
    if (x >= scale.source_width) continue;
    const std::uint8_t colour = LitPixelColour(pixel);
    const std::uint32_t bits = BandBits(scale.row_reach[static_cast<std::size_t>(LitPixelY(pixel))], top);
    const auto [left, right] = scale.column_reach[static_cast<std::size_t>(x)];
    if (colour != 0 && bits != 0 && left < right) words.push_back(BandWord(colour, x, bits));
  }
  AddColours(out, words, [&scale](int x) { return scale.column_reach[static_cast<std::size_t>(x)]; });
}

// The whole image: the cursor moved to the cell, the image started, the
// colours `used` (black always) set, then band after band, each painted
// black and then given its colours by add_colours(out, band).
template <typename AddColours>
void AppendBands(std::string& frame, std::uint16_t used, int width, int height, int row, int column,
                 AddColours add_colours) {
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
  const int bands = (height + kBand - 1) / kBand;
  std::string black_band;  // how every full band starts: made once (short enough to need no allocation)
  {
    FrameWriter black(black_band);
    black.Add("#0");
    AddRun(black, static_cast<char>('?' + (1 << kBand) - 1), width);
  }
  for (int band = 0; band < bands; ++band) {
    if (band > 0) out.Add('-');
    const int rows = std::min(kBand, height - band * kBand);
    if (rows == kBand) {
      out.Add(black_band);
    } else {
      out.Add("#0");
      AddRun(out, static_cast<char>('?' + (1 << rows) - 1), width);
    }
    add_colours(out, band);
  }
  out.Add("\x1b\\");
}

}  // namespace

void AppendSixelImage(std::string& frame, std::span<const TargetPixel> pixels, int width, int height, int row,
                      int column) {
  // Band by band, colour by colour, column by column: the pixels' reading order gives the bands.
  std::uint16_t used = 1;  // black paints every band
  for (const TargetPixel& pixel : pixels) used = static_cast<std::uint16_t>(used | 1U << pixel.colour);
  thread_local std::vector<std::uint32_t> words;  // a band's words: kept, so no frame allocates
  std::size_t next = 0;
  AppendBands(frame, used, width, height, row, column, [&](FrameWriter& out, int band) {
    std::size_t end = next;
    const int below = (band + 1) * kBand;  // the first row of the next band
    while (end < pixels.size() && pixels[end].y < below) ++end;
    if (end > next) AddColoursOfBand(out, pixels.subspan(next, end - next), band * kBand, words);
    next = end;
  });
}

bool SixelTakesLitPixels(const PictureScale& scale) { return scale.rows_read_whole && scale.columns_read_whole; }

void AppendSixelImage(std::string& frame, std::span<const std::uint32_t> lit, const PictureScale& scale, int row,
                      int column) {
  // The picture rows a band shows, found by the taps of its first and last
  // rows; a picture row whose target rows two bands share is read for both.
  std::uint16_t used = 1;      // black paints every band
  std::size_t in_picture = 0;  // the pixels inside the picture, which come first
  for (; in_picture < lit.size(); ++in_picture) {
    const std::uint32_t pixel = lit[in_picture];
    if (LitPixelY(pixel) >= scale.source_height) break;
    const int x = LitPixelX(pixel);
    if (x >= scale.source_width) continue;
    const auto columns = scale.column_reach[static_cast<std::size_t>(x)];
    const auto rows = scale.row_reach[static_cast<std::size_t>(LitPixelY(pixel))];
    if (columns.first < columns.second && rows.first < rows.second)
      used = static_cast<std::uint16_t>(used | 1U << LitPixelColour(pixel));
  }
  thread_local std::vector<std::uint32_t> words;  // a band's pixels: kept, so no frame allocates
  std::size_t start = 0;
  AppendBands(frame, used, scale.width, scale.height, row, column, [&](FrameWriter& out, int band) {
    const int top = band * kBand;
    const int first_row = scale.rows[static_cast<std::size_t>(top)].first;
    const int last_row = scale.rows[static_cast<std::size_t>(std::min(top + kBand, scale.height) - 1)].first;
    while (start < in_picture && LitPixelY(lit[start]) < first_row) ++start;
    std::size_t end = start;
    while (end < in_picture && LitPixelY(lit[end]) <= last_row) ++end;
    if (end > start) AddColoursOfLitBand(out, lit.subspan(start, end - start), scale, top, words);
  });
}

}  // namespace console
