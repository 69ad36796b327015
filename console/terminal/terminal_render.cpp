#include "console/terminal/terminal_render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "console/codepage.h"

namespace console {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr char32_t kBrailleBlank = 0x2800;

// The braille dot bit of each dot position, [row][column] within a cell.
constexpr std::uint8_t kBrailleBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

constexpr int kPixels = kScreenWidth * kScreenHeight;

// Palette colours ordered by brightness, so "the brightest under a cell" is one compare.
constexpr std::array<std::uint8_t, 16> BrightnessRanks() {
  std::array<std::uint8_t, 16> ranks{};
  for (int colour = 0; colour < 16; ++colour) {
    int rank = 0;
    for (int other = 0; other < 16; ++other) {
      const int a = Brightness(static_cast<std::uint8_t>(other));
      const int b = Brightness(static_cast<std::uint8_t>(colour));
      if (a < b || (a == b && other < colour)) ++rank;
    }
    ranks[static_cast<std::size_t>(colour)] = static_cast<std::uint8_t>(rank);
  }
  return ranks;
}
constexpr std::array<std::uint8_t, 16> kBrightnessRank = BrightnessRanks();

const std::array<std::uint8_t, 16>& Xterm256Palette() {
  static const std::array<std::uint8_t, 16> table = [] {
    std::array<std::uint8_t, 16> result{};
    for (std::size_t i = 0; i < 16; ++i) result[i] = static_cast<std::uint8_t>(NearestXterm256(kPalette[i]));
    return result;
  }();
  return table;
}

int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Appends a glyph's UTF-8 bytes in one go (the renderer's innermost step).
void AppendGlyph(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  char bytes[4];
  std::size_t length = 0;
  if (c < 0x800) {
    bytes[length++] = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    bytes[length++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    bytes[length++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  bytes[length++] = static_cast<char>(0x80 | (c & 0x3F));
  out.append(bytes, length);
}

int DecimalLength(int value) {
  int length = 1;
  while (value >= 10) {
    value /= 10;
    ++length;
  }
  return length;
}

// "CSI n C" style moves leave out the count when it is 1.
int RelativeMoveLength(int count) { return 3 + (count > 1 ? DecimalLength(count) : 0); }

bool IsVtTerminal(std::string_view term) {
  return term.size() > 2 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

ColourMode ColourModeFor(const char* term, const char* colorterm) {
  const std::string_view name = term != nullptr ? term : "";
  if (EndsWith(name, "-16color")) return ColourMode::Ansi16;
  if (EndsWith(name, "-8color") || name == "linux" || name == "ansi" || name == "cons25" || IsVtTerminal(name)) {
    return ColourMode::Ansi8;
  }
  const std::string_view depth = colorterm != nullptr ? colorterm : "";
  if (depth == "truecolor" || depth == "24bit") return ColourMode::TrueColour;
  return ColourMode::Xterm256;
}

int NearestXterm256(Rgb colour) {
  // Entries 0-15 are left out: terminals let users change them.
  static constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
  auto distance = [&](int r, int g, int b) {
    return (r - colour.r) * (r - colour.r) + (g - colour.g) * (g - colour.g) + (b - colour.b) * (b - colour.b);
  };
  auto nearest_level = [](int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
    }
    return best;
  };
  const int r = nearest_level(colour.r);
  const int g = nearest_level(colour.g);
  const int b = nearest_level(colour.b);
  int best = 16 + 36 * r + 6 * g + b;
  int best_distance = distance(kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  for (int i = 0; i < 24; ++i) {
    const int grey = 8 + 10 * i;
    const int d = distance(grey, grey, grey);
    if (d < best_distance) {
      best = 232 + i;
      best_distance = d;
    }
  }
  return best;
}

int AnsiColour(std::uint8_t palette_colour) {
  // The PC's colour order is blue-green-red in bits; ANSI's is red-green-blue.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[palette_colour & 7];
}

char AsciiLookAlike(std::uint8_t glyph) {
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<char>(glyph);
  // Codes 0-31: faces, card suits, notes, arrows and triangles.
  static constexpr char kLow[] = " oo****.ooooodd*><|!PS-|^v><L-^v";
  // Codes 128-255: accented letters, shades, single and double lines, blocks, Greek, maths.
  static constexpr char kHigh[] =
      "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>"
      ".:#|++++++|+++++" "++++-++++++++=++" "+++++++++++#####"
      "aBGpSsutFTOd8fen" "=+><||/=o..vn2# ";
  static_assert(sizeof(kLow) == 33 && sizeof(kHigh) == 129);
  if (glyph < 0x20) return kLow[glyph];
  if (glyph == 0x7F) return '^';  // the house
  return kHigh[glyph - 0x80];
}

CellArea GraphicsArea(TerminalSize size) {
  const int columns = std::max(size.columns, 1);
  const int rows = std::max(size.rows, 1);
  double cell_width = 1;
  double cell_height = 2;
  if (size.pixel_width > 0 && size.pixel_height > 0) {
    cell_width = static_cast<double>(size.pixel_width) / columns;
    cell_height = static_cast<double>(size.pixel_height) / rows;
  }
  const double width = columns * cell_width;
  const double height = rows * cell_height;
  CellArea area;
  if (width * 3 >= height * 4) {
    area.rows = rows;
    area.columns = static_cast<int>(std::lround(height * 4 / 3 / cell_width));
  } else {
    area.columns = columns;
    area.rows = static_cast<int>(std::lround(width * 3 / 4 / cell_height));
  }
  area.columns = std::clamp(area.columns, 1, columns);
  area.rows = std::clamp(area.rows, 1, rows);
  area.left = (columns - area.columns) / 2;
  area.top = (rows - area.rows) / 2;
  return area;
}

TerminalRenderer::TerminalRenderer() {
  lit_pixels_.reserve(4096);
  out_.reserve(1 << 16);
  dot_columns_.resize(kScreenWidth);
  dot_rows_.resize(kScreenHeight);
}

const std::string& TerminalRenderer::Render(const Adapter& adapter, TerminalSize size,
                                            const TerminalTraits& traits) {
  Capture(adapter);
  return Encode(size, traits);
}

const std::string& TerminalRenderer::Redraw(TerminalSize size, const TerminalTraits& traits) {
  if (!has_source_) {
    out_.clear();
    return out_;
  }
  front_valid_ = false;
  return Encode(size, traits);
}

void TerminalRenderer::Capture(const Adapter& adapter) {
  has_source_ = true;
  source_mode_ = adapter.mode;
  if (adapter.mode == DisplayMode::Text) {
    source_text_ = adapter.text;
    return;
  }
  // Keep only the lit pixels: the star field lights a few hundred of 224,000, so
  // this is both the cheap input of the downsampling and what a resize redraws from.
  lit_pixels_.clear();
  const GraphicsPage& page = ShownPage(adapter);
  if (page.size() != static_cast<std::size_t>(kPixels)) return;
  static constexpr std::uint8_t kBlackRow[kScreenWidth] = {};
  static_assert(kScreenWidth % 8 == 0);
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* row = page.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    // Most rows are all black; the library's vectorised compare skips them fastest.
    if (std::memcmp(row, kBlackRow, kScreenWidth) == 0) continue;
    constexpr int kSpan = 32;  // bytes tested at once for black within a lit row
    static_assert(kScreenWidth % kSpan == 0);
    for (int x = 0; x < kScreenWidth; x += kSpan) {
      std::uint64_t words[kSpan / 8];
      std::memcpy(words, row + x, sizeof words);
      if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
      for (int k = 0; k < kSpan / 8; ++k) {
        std::uint64_t word = words[k];
        while (word != 0) {  // from lit byte to lit byte
          const int bit = std::countr_zero(word);
          const int offset = std::endian::native == std::endian::little ? bit / 8 : 7 - bit / 8;
          const int column = x + k * 8 + offset;
          lit_pixels_.push_back(static_cast<std::uint32_t>(y) << 20 | static_cast<std::uint32_t>(column) << 4 |
                                (row[column] & 15U));
          word &= ~(std::uint64_t{0xFF} << (bit / 8 * 8));
        }
      }
    }
  }
}

const std::string& TerminalRenderer::Encode(TerminalSize size, const TerminalTraits& traits) {
  size.columns = std::clamp(size.columns, 1, kMaxColumns);
  size.rows = std::clamp(size.rows, 1, kMaxRows);
  if (size != size_ || traits != traits_) front_valid_ = false;
  size_ = size;
  traits_ = traits;
  const std::size_t cells = static_cast<std::size_t>(size.columns) * static_cast<std::size_t>(size.rows);
  // A graphics frame after a graphics frame on the same screen can only differ
  // in the cells lit in either: all others are blank on both. Those cells are
  // all it touches, where anything else goes over every cell.
  const bool only_lit_cells = source_mode_ == DisplayMode::Graphics && back_holds_graphics_ && front_valid_ &&
                              back_.size() == cells;
  if (!only_lit_cells) {
    back_.assign(cells, Cell{});
    maybe_changed_.assign((cells + 63) / 64, 0);
  }
  back_holds_graphics_ = source_mode_ == DisplayMode::Graphics;
  if (source_mode_ == DisplayMode::Text) {
    ComposeText(traits);
  } else {
    ComposeGraphics(traits, !only_lit_cells);
  }

  out_.clear();
  out_ += kSyncBegin;
  const std::size_t nothing_written = out_.size();
  if (!front_valid_) {
    // Clear to black and diff against that: blank cells then cost nothing.
    front_.assign(cells, Cell{});
    out_ += "\x1b[0m";
    pen_foreground_ = -1;
    pen_background_ = -1;
    pen_bold_ = 0;
    SetPen(Cell{});
    out_ += "\x1b[2J";
    cursor_row_ = -1;
    cursor_column_ = -1;
    front_valid_ = true;
  }
  changed_.clear();
  if (changed_.capacity() < cells) changed_.reserve(cells);  // once per size: frames allocate nothing
  if (only_lit_cells) {
    for (std::size_t word = 0; word < maybe_changed_.size(); ++word) {  // in reading order
      for (std::uint64_t bits = maybe_changed_[word]; bits != 0; bits &= bits - 1) {
        const std::size_t cell = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (back_[cell] != front_[cell]) changed_.push_back(static_cast<std::uint32_t>(cell));
      }
      maybe_changed_[word] = 0;
    }
  } else {
    for (std::size_t cell = 0; cell < cells; ++cell) {
      if (back_[cell] != front_[cell]) changed_.push_back(static_cast<std::uint32_t>(cell));
    }
    std::fill(maybe_changed_.begin(), maybe_changed_.end(), 0);  // every cell was looked at
  }
  if (source_mode_ == DisplayMode::Text) {
    EmitChanged(kAnyColour, true);  // text comes in runs of one colour: in reading order
  } else {
    EmitChangedByColour();
  }
  if (out_.size() == nothing_written) {
    out_.clear();
  } else {
    out_ += kSyncEnd;
  }
  return out_;
}

void TerminalRenderer::ComposeText(const TerminalTraits& traits) {
  const int columns = size_.columns;
  const int rows = size_.rows;
  text_clipped_ = columns < kTextColumns || rows < kTextRows;
  const int left = std::max(0, (columns - kTextColumns) / 2);
  const int top = std::max(0, (rows - kTextRows) / 2);
  const int shown_columns = std::min(kTextColumns, columns);
  const int shown_rows = std::min(kTextRows, rows);
  for (int row = 0; row < shown_rows; ++row) {
    Cell* line = &back_[static_cast<std::size_t>(top + row) * static_cast<std::size_t>(columns) +
                        static_cast<std::size_t>(left)];
    for (int column = 0; column < shown_columns; ++column) {
      const TextCell& cell = source_text_[static_cast<std::size_t>(row * kTextColumns + column)];
      const char32_t glyph = traits.utf8 ? Cp437ToUnicode(cell.glyph) : AsciiLookAlike(cell.glyph);
      const auto background = static_cast<std::uint8_t>(cell.background & 7);
      line[column] = glyph == U' ' ? Cell{U' ', 0, background}
                                   : Cell{glyph, static_cast<std::uint8_t>(cell.foreground & 15), background};
    }
  }
}

bool TerminalRenderer::PrepareGraphicsGeometry() {
  if (geometry_size_ == size_) return false;
  geometry_size_ = size_;
  area_ = GraphicsArea(size_);
  // Each dot covers a run of pixels (at least one); a pixel lies under every
  // dot whose run holds it, so no lit pixel falls between dots.
  auto map_pixels = [](std::vector<DotRange>& ranges, int pixels, int dots) {
    std::fill(ranges.begin(), ranges.end(), DotRange{});
    for (int dot = 0; dot < dots; ++dot) {
      const int first = static_cast<int>(static_cast<long long>(dot) * pixels / dots);
      const int end = std::max(first + 1, static_cast<int>(static_cast<long long>(dot + 1) * pixels / dots));
      for (int pixel = first; pixel < end && pixel < pixels; ++pixel) {
        DotRange& range = ranges[static_cast<std::size_t>(pixel)];
        if (range.count == 0) range.first = static_cast<std::uint16_t>(dot);
        ++range.count;
      }
    }
  };
  map_pixels(dot_columns_, kScreenWidth, area_.columns * 2);
  map_pixels(dot_rows_, kScreenHeight, area_.rows * 4);
  const std::size_t area_cells = static_cast<std::size_t>(area_.columns) * static_cast<std::size_t>(area_.rows);
  dot_bits_.assign(area_cells, 0);
  dot_colours_.assign(area_cells, 0);
  lit_area_cells_.clear();
  lit_area_cells_.reserve(area_cells);
  lit_cells_.clear();
  lit_cells_.reserve(area_cells);
  return true;
}

void TerminalRenderer::ComposeGraphics(const TerminalTraits& traits, bool back_is_blank) {
  text_clipped_ = false;
  PrepareGraphicsGeometry();
  // Only the cells the last frame lit hold anything: they are cleared, here
  // and on the back screen, and noted as maybe changed.
  for (const std::uint32_t cell : lit_area_cells_) {
    dot_bits_[cell] = 0;
    dot_colours_[cell] = 0;
  }
  lit_area_cells_.clear();
  if (!back_is_blank) {
    for (const std::uint32_t cell : lit_cells_) {
      back_[cell] = Cell{};
      maybe_changed_[cell / 64] |= std::uint64_t{1} << (cell % 64);
    }
  }
  lit_cells_.clear();

  for (const std::uint32_t pixel : lit_pixels_) {
    const std::uint8_t colour = pixel & 15U;
    const DotRange across = dot_columns_[(pixel >> 4) & 0x3FFU];
    const DotRange down = dot_rows_[pixel >> 20];
    for (int dy = down.first; dy < down.first + down.count; ++dy) {
      for (int dx = across.first; dx < across.first + across.count; ++dx) {
        const std::size_t cell = static_cast<std::size_t>((dy >> 2) * area_.columns + (dx >> 1));
        if (dot_bits_[cell] == 0) lit_area_cells_.push_back(static_cast<std::uint32_t>(cell));
        dot_bits_[cell] |= kBrailleBit[dy & 3][dx & 1];
        if (kBrightnessRank[colour] > kBrightnessRank[dot_colours_[cell]]) dot_colours_[cell] = colour;
      }
    }
  }
  const auto area_columns = static_cast<std::uint32_t>(area_.columns);
  for (const std::uint32_t area_cell : lit_area_cells_) {
    const std::uint32_t row = static_cast<std::uint32_t>(area_.top) + area_cell / area_columns;
    const std::uint32_t column = static_cast<std::uint32_t>(area_.left) + area_cell % area_columns;
    const std::uint32_t cell = row * static_cast<std::uint32_t>(size_.columns) + column;
    const std::uint8_t bits = dot_bits_[area_cell];
    const char32_t glyph = traits.utf8 ? kBrailleBlank + bits : (std::popcount(bits) <= 2 ? U'.' : U'*');
    back_[cell] = Cell{glyph, dot_colours_[area_cell], 0};
    lit_cells_.push_back(cell);
    maybe_changed_[cell / 64] |= std::uint64_t{1} << (cell % 64);
  }
}

void TerminalRenderer::EmitChanged(int foreground, bool blanks) {
  const auto columns = static_cast<std::uint32_t>(size_.columns);
  for (const std::uint32_t cell : changed_) {
    const Cell& wanted = back_[cell];
    Cell& shown = front_[cell];
    if (wanted == shown) continue;  // written by an earlier pass
    const bool blank = wanted.glyph == U' ';
    if (foreground != kAnyColour && !(blank ? blanks : wanted.foreground == foreground)) continue;
    Emit(static_cast<int>(cell / columns), static_cast<int>(cell % columns), wanted);
    shown = wanted;
  }
}

void TerminalRenderer::EmitChangedByColour() {
  // Stars of three or four colours lie scattered over the field, so in reading
  // order nearly every star would change the colour, which costs more than a
  // cursor move. Instead each colour goes in one pass: first the colour the
  // terminal already has, with the blanks (which need none), then the others.
  std::uint32_t colours = 0;  // bit c: a changed cell of colour c
  for (const std::uint32_t cell : changed_) {
    const Cell& wanted = back_[cell];
    if (wanted.glyph != U' ') colours |= 1U << (wanted.foreground & 15U);
  }
  const int first = pen_foreground_ >= 0 && (colours & (1U << pen_foreground_)) != 0
                        ? pen_foreground_
                        : (colours != 0 ? std::countr_zero(colours) : kNoColour);
  EmitChanged(first, true);
  if (first != kNoColour) colours &= ~(1U << first);
  for (; colours != 0; colours &= colours - 1) EmitChanged(std::countr_zero(colours), false);
}

void TerminalRenderer::Emit(int row, int column, const Cell& cell) {
  MoveTo(row, column);
  SetPen(cell);
  AppendGlyph(out_, cell.glyph);
  cursor_row_ = row;
  cursor_column_ = column + 1;
  // Without autowrap the cursor stays in the last column; not every terminal
  // agrees where exactly, so the next cell is placed absolutely.
  if (cursor_column_ >= size_.columns) cursor_row_ = cursor_column_ = -1;
}

void TerminalRenderer::AppendNumberTo(std::string& out, int value) {
  char digits[12];
  char* start = digits + sizeof digits;
  do {
    *--start = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  out.append(start, static_cast<std::size_t>(digits + sizeof digits - start));
}

void TerminalRenderer::AppendNumber(int value) { AppendNumberTo(out_, value); }

void TerminalRenderer::MoveTo(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  // The absolute move always works; a relative one is often shorter.
  const std::size_t absolute_length =
      3 + (row > 0 || column > 0 ? DecimalLength(row + 1) : 0) + (column > 0 ? 1 + DecimalLength(column + 1) : 0);
  if (cursor_row_ >= 0 && row >= cursor_row_ && static_cast<std::size_t>(row - cursor_row_) < absolute_length) {
    scratch_.clear();
    // A line feed keeps the column (no output processing, no newline mode) and
    // is one byte: a few of them beat any move to another line.
    scratch_.append(static_cast<std::size_t>(row - cursor_row_), '\n');
    AppendHorizontalMove(scratch_, row, cursor_column_, column);
    if (scratch_.size() < absolute_length) {
      out_ += scratch_;
      cursor_row_ = row;
      cursor_column_ = column;
      return;
    }
  }
  out_ += "\x1b[";
  if (row > 0 || column > 0) AppendNumber(row + 1);
  if (column > 0) {
    out_ += ';';
    AppendNumber(column + 1);
  }
  out_ += 'H';
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalRenderer::AppendHorizontalMove(std::string& out, int row, int from, int to) const {
  if (to == from) return;
  if (to > from) {
    const int count = to - from;
    // Writing the few cells in between again is shorter than a move when they
    // show in the current colours.
    if (count <= 3) {
      const Cell* line = &front_[static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns)];
      int bytes = 0;
      bool same_pen = true;
      for (int column = from; column < to && same_pen; ++column) {
        const Cell& cell = line[column];
        same_pen = cell.background == pen_background_ &&
                   (cell.glyph == U' ' || cell.foreground == pen_foreground_);
        bytes += Utf8Length(cell.glyph);
      }
      if (same_pen && bytes <= RelativeMoveLength(count)) {
        for (int column = from; column < to; ++column) AppendGlyph(out, line[column].glyph);
        return;
      }
    }
    out += "\x1b[";
    if (count > 1) AppendNumberTo(out, count);
    out += 'C';
    return;
  }
  // Backwards: a carriage return and a forward move, or a backward move.
  const int back = from - to;
  const int via_return = 1 + (to > 0 ? RelativeMoveLength(to) : 0);
  if (via_return <= RelativeMoveLength(back)) {
    out += '\r';
    if (to > 0) {
      out += "\x1b[";
      if (to > 1) AppendNumberTo(out, to);
      out += 'C';
    }
    return;
  }
  out += "\x1b[";
  if (back > 1) AppendNumberTo(out, back);
  out += 'D';
}

void TerminalRenderer::SetPen(const Cell& cell) {
  const bool foreground_shows = cell.glyph != U' ';
  const bool set_foreground = foreground_shows && pen_foreground_ != cell.foreground;
  const bool set_background = pen_background_ != cell.background;
  if (!set_foreground && !set_background) return;
  out_ += "\x1b[";
  bool first = true;
  if (set_foreground) {
    AppendColour(true, cell.foreground, first);
    pen_foreground_ = cell.foreground;
  }
  if (set_background) {
    AppendColour(false, cell.background, first);
    pen_background_ = cell.background;
  }
  out_ += 'm';
}

void TerminalRenderer::AppendColour(bool foreground, std::uint8_t colour, bool& first) {
  auto separate = [&] {
    if (!first) out_ += ';';
    first = false;
  };
  switch (traits_.colours) {
    case ColourMode::TrueColour: {
      const Rgb rgb = kPalette[colour & 15];
      separate();
      out_ += foreground ? "38;2;" : "48;2;";
      AppendNumber(rgb.r);
      out_ += ';';
      AppendNumber(rgb.g);
      out_ += ';';
      AppendNumber(rgb.b);
      return;
    }
    case ColourMode::Xterm256:
      separate();
      out_ += foreground ? "38;5;" : "48;5;";
      AppendNumber(Xterm256Palette()[colour & 15]);
      return;
    case ColourMode::Ansi16: {
      const bool bright = colour >= 8;
      separate();
      AppendNumber((foreground ? (bright ? 90 : 30) : (bright ? 100 : 40)) + AnsiColour(colour));
      return;
    }
    case ColourMode::Ansi8:
      if (foreground) {
        const int bold = colour >= 8 ? 1 : 0;
        if (pen_bold_ != bold) {
          separate();
          out_ += bold != 0 ? "1" : "22";
          pen_bold_ = bold;
        }
      }
      separate();
      AppendNumber((foreground ? 30 : 40) + AnsiColour(colour));
      return;
  }
}

}  // namespace console
