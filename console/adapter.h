#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace console {

inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kCellWidth = 8;  // a text cell in graphics mode, in pixels
inline constexpr int kCellHeight = 14;
// The pixels of a graphics page (and of the picture a monitor shows).
inline constexpr std::size_t kPagePixels = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;

enum class DisplayMode : std::uint8_t { Text, Graphics };

struct TextCell {
  std::uint8_t glyph = ' ';     // code page 437
  std::uint8_t foreground = 7;  // 0-15
  std::uint8_t background = 0;  // 0-7
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

using TextScreen = std::array<TextCell, kTextRows * kTextColumns>;
// A graphics page: one palette index per pixel, row by row from the top-left corner.
using GraphicsPage = std::vector<std::uint8_t>;

// Where a graphics page may hold anything but black: per row, the columns
// drawn on since the page was last cleared. The functions below keep it, so
// clearing a page, and reading what it shows, touch only these spans rather
// than all 224,000 pixels. Every pixel outside the spans is black.
struct DrawnSpans {
  // While only_plotted the spans are not kept: the points tell where the page
  // may be lit, and StopPlotting or TakeSpansOf makes the spans from them, so
  // that a star field's frames never touch the rows' 1,400 bytes.
  std::array<std::int16_t, kScreenHeight> left;   // kScreenWidth: nothing drawn in the row
  std::array<std::int16_t, kScreenHeight> right;  // -1: nothing drawn in the row
  int top = kScreenHeight;                        // the rows that may have a span
  int bottom = -1;
  // While only points were plotted since the last clear (a star field), the
  // points as plotted (PlottedPoint: place and colour, in plotting order,
  // black ones too): every other pixel is black, so what the page shows is
  // read from these few rather than from its spans. A point reaches the
  // page's memory only when something reads the page whole or draws on it
  // otherwise (WritePlottedPoints): a star field's frames never touch it.
  std::vector<std::uint32_t> plotted;
  std::size_t plotted_written = 0;  // the points before this one are in the page's memory
  bool only_plotted = true;
  static constexpr std::size_t kMostPlotted = 16384;  // more make the page a picture, read from its spans

  DrawnSpans() {
    ClearRows();
    Forget();
  }
  void Forget() {
    plotted.clear();
    plotted_written = 0;
    only_plotted = true;
  }
  // Every pixel may be lit (a picture nobody tracked the spans of).
  void CoverAll() {
    left.fill(0);
    right.fill(kScreenWidth - 1);
    top = 0;
    bottom = kScreenHeight - 1;
    only_plotted = false;
  }
  // The other's spans alone (not its points; made from them while it holds
  // only points): what a copy of where a page may be lit needs.
  void TakeSpansOf(const DrawnSpans& other) {
    if (other.only_plotted) {
      SpansOfPoints(other.plotted);
    } else {
      left = other.left;
      right = other.right;
      top = other.top;
      bottom = other.bottom;
    }
    plotted.clear();
    plotted_written = 0;
    only_plotted = false;  // no points: the spans tell
  }
  // From now on the spans tell, made from the points so far (which the
  // page's memory must hold by then).
  void StopPlotting() {
    if (!only_plotted) return;
    SpansOfPoints(plotted);
    only_plotted = false;
  }
  // Anything drawn on the columns from..to of row y.
  void Note(int y, int from, int to) {
    StopPlotting();
    Widen(y, from, to);
  }
  // A point plotted at x, y, kept as a point while the page holds only points
  // and there is room; false when it must be drawn on the page's memory (and
  // noted) instead.
  bool KeepPlotted(int y, int x, std::uint8_t colour) {
    if (!only_plotted || plotted.size() == kMostPlotted) return false;
    plotted.push_back(PlottedPoint(y * kScreenWidth + x, colour));
    return true;
  }
  // A lit pixel drawn straight on the page's memory (its earlier points written in) while it holds only points.
  void NoteWritten(int y, int x) {
    if (only_plotted && plotted.size() < kMostPlotted) {
      plotted.push_back(PlottedPoint(y * kScreenWidth + x, kPlottedInPage));
      plotted_written = plotted.size();
      return;
    }
    StopPlotting();
    Widen(y, x, x);
  }

  // A point's place (y * kScreenWidth + x) and colour in one word; the colour
  // kPlottedInPage: the page's memory holds what the point shows.
  static constexpr std::uint8_t kPlottedInPage = 0xFF;
  static constexpr std::uint32_t PlottedPoint(int place, std::uint8_t colour) {
    return static_cast<std::uint32_t>(place) | static_cast<std::uint32_t>(colour) << 24;
  }
  static constexpr std::uint32_t PlottedPlace(std::uint32_t point) { return point & 0xFFFFFF; }
  static constexpr std::uint8_t PlottedColour(std::uint32_t point) { return static_cast<std::uint8_t>(point >> 24); }

 private:
  void ClearRows() {
    left.fill(kScreenWidth);
    right.fill(-1);
    top = kScreenHeight;
    bottom = -1;
  }
  // Every point but a black one may be lit (one in the page's memory may be black by now: the spans may say more).
  void SpansOfPoints(const std::vector<std::uint32_t>& points) {
    ClearRows();
    for (const std::uint32_t point : points) {
      if (PlottedColour(point) == 0) continue;
      const auto place = static_cast<int>(PlottedPlace(point));
      Widen(place / kScreenWidth, place % kScreenWidth, place % kScreenWidth);
    }
  }
  void Widen(int y, int from, int to) {
    left[static_cast<std::size_t>(y)] = std::min(left[static_cast<std::size_t>(y)], static_cast<std::int16_t>(from));
    right[static_cast<std::size_t>(y)] = std::max(right[static_cast<std::size_t>(y)], static_cast<std::int16_t>(to));
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

// The display adapter's memory and registers. Pure data: the functions below
// change it and do no I/O, so every rule of the screen is testable here.
struct Adapter {
  DisplayMode mode = DisplayMode::Text;
  TextScreen text{};
  // Allocated when graphics mode is first set. Mutable: a page's plotted
  // points are written into its memory when it is first read whole.
  mutable std::array<GraphicsPage, 2> pages;
  mutable std::array<DrawnSpans, 2> drawn;  // of each page
  int draw_page = 0;
  int show_page = 0;
  int cursor_row = 1;         // 1-based
  int cursor_column = 1;      // 1-based
  bool wrap_pending = false;  // the last write filled column 80; the wrap waits for the next character
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
};

// 80x25 colour text on page 0, colours 7 on 0; clears the screen when the
// adapter was in another mode.
void SetTextMode(Adapter& adapter);
// 640x350 16-colour graphics with two pages. The first call sets the mode and
// clears both pages; later calls only switch pages. Resets the text foreground to 15.
void SetGraphicsPages(Adapter& adapter, int draw_page, int show_page);
// Text mode: foreground 0-15, background 0-7. Graphics: foreground only.
void SetColors(Adapter& adapter, std::optional<int> foreground, std::optional<int> background);
// Row 1-25, column 1-80.
void Locate(Adapter& adapter, int row, int column);
// Writes code-page-437 text at the cursor and advances it, no line end. The
// wrap is deferred: filling column 80 leaves the cursor there until the next
// character, so writing row 25, column 80 never scrolls.
void WriteText(Adapter& adapter, std::string_view text);
// Clears the text screen, or in graphics the draw page, to the background; cursor to 1, 1.
void ClearScreen(Adapter& adapter);
// Plots on the draw page; points off the screen are ignored.
void SetPixel(Adapter& adapter, int x, int y, int colour);
// Fills the rectangle, edges included, on the draw page; clipped to the screen.
void FillRect(Adapter& adapter, int x1, int y1, int x2, int y2, int colour);

// Cell access, 1-based like Locate.
TextCell& CellAt(TextScreen& screen, int row, int column);
const TextCell& CellAt(const TextScreen& screen, int row, int column);
// The pages as they show, their plotted points written in.
const GraphicsPage& ShownPage(const Adapter& adapter);
// For tests: the page drawing goes to.
const GraphicsPage& DrawnPage(const Adapter& adapter);
// The shown page's memory as it stands, without the plotted points not yet
// written in: for a reader that takes them from its DrawnSpans.
const GraphicsPage& ShownPageMemory(const Adapter& adapter);
// Writes a page's plotted points not yet in its memory into it.
void WritePlottedPoints(GraphicsPage& page, DrawnSpans& spans);

}  // namespace console
