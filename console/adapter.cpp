#include "console/adapter.h"

#include <algorithm>
#include <string>

#include "console/failure.h"
#include "console/font.h"

namespace console {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw RunTimeFailure(what); }

DrawnSpans& DrawSpans(Adapter& adapter) { return adapter.drawn[adapter.draw_page]; }
GraphicsPage& DrawPageMemory(Adapter& adapter) { return adapter.pages[adapter.draw_page]; }

// The draw page to draw on other than by plotting: its plotted points written in.
GraphicsPage& DrawPage(Adapter& adapter) {
  GraphicsPage& page = DrawPageMemory(adapter);
  WritePlottedPoints(page, DrawSpans(adapter));
  return page;
}

std::uint8_t* PageRow(GraphicsPage& page, int y) { return page.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth; }

bool RowBlank(const DrawnSpans& spans, int y) {
  return spans.left[static_cast<std::size_t>(y)] > spans.right[static_cast<std::size_t>(y)];
}

// Narrows the rows that may have a span to those that do.
void TrimRows(DrawnSpans& spans) {
  while (spans.top <= spans.bottom && RowBlank(spans, spans.top)) ++spans.top;
  while (spans.bottom >= spans.top && RowBlank(spans, spans.bottom)) --spans.bottom;
  if (spans.top > spans.bottom) spans.Forget();
}

// Blackens the rectangle: only where it meets what was drawn, as the rest is black already.
void BlackenRect(Adapter& adapter, int left, int top, int right, int bottom) {
  GraphicsPage& page = DrawPageMemory(adapter);
  DrawnSpans& spans = DrawSpans(adapter);
  if (spans.only_plotted) {
    // Only the plotted places may be lit. The whole page cleared (a star
    // field's every frame) blackens those in its memory and forgets the rest;
    // otherwise those in the rectangle go black.
    const bool whole = left <= 0 && top <= 0 && right >= kScreenWidth - 1 && bottom >= kScreenHeight - 1;
    if (whole) {
      for (std::size_t i = 0; i < spans.plotted_written; ++i) page[DrawnSpans::PlottedPlace(spans.plotted[i])] = 0;
      spans.Forget();
      return;
    }
    WritePlottedPoints(page, spans);
    for (const std::uint32_t point : spans.plotted) {
      const std::uint32_t at = DrawnSpans::PlottedPlace(point);
      const auto x = static_cast<int>(at % kScreenWidth);
      const auto y = static_cast<int>(at / kScreenWidth);
      if (x >= left && x <= right && y >= top && y <= bottom) page[at] = 0;
    }
    return;  // the spans are made from the points when they are needed
  }
  for (int y = std::max(top, spans.top); y <= std::min(bottom, spans.bottom); ++y) {
    const auto row = static_cast<std::size_t>(y);
    const int from = std::max<int>(left, spans.left[row]);
    const int to = std::min<int>(right, spans.right[row]);
    if (from > to) continue;
    std::fill(PageRow(page, y) + from, PageRow(page, y) + to + 1, 0);
    if (left <= spans.left[row] && right >= spans.right[row]) {  // the row's whole span is black now
      spans.left[row] = kScreenWidth;
      spans.right[row] = -1;
    }
  }
  TrimRows(spans);
}

// Moves what the spans say up one text row, as the page's pixels move.
void ScrollSpansUp(DrawnSpans& spans) {
  DrawnSpans before;
  before.TakeSpansOf(spans);
  spans.Forget();
  for (int y = std::max(before.top, kCellHeight); y <= before.bottom; ++y) {
    const auto row = static_cast<std::size_t>(y);
    if (!RowBlank(before, y)) spans.Note(y - kCellHeight, before.left[row], before.right[row]);
  }
}

// Out of line, so the plotting that checks it keeps a small frame.
[[noreturn, gnu::cold, gnu::noinline]] void FailNeedingGraphics(const char* operation) {
  Fail(std::string(operation) + " needs graphics mode");
}

void RequireGraphics(const Adapter& adapter, const char* operation) {
  if (adapter.mode != DisplayMode::Graphics) FailNeedingGraphics(operation);
}

void ClearText(Adapter& adapter) {
  adapter.text.fill(TextCell{' ', adapter.foreground, adapter.background});
  adapter.cursor_row = 1;
  adapter.cursor_column = 1;
  adapter.wrap_pending = false;
}

// Moves every row up one and blanks the last, as the PC did on writing past the bottom row.
void ScrollUp(Adapter& adapter) {
  if (adapter.mode == DisplayMode::Text) {
    std::copy(adapter.text.begin() + kTextColumns, adapter.text.end(), adapter.text.begin());
    std::fill(adapter.text.end() - kTextColumns, adapter.text.end(),
              TextCell{' ', adapter.foreground, adapter.background});
  } else {
    GraphicsPage& page = DrawPage(adapter);
    const std::size_t band = static_cast<std::size_t>(kScreenWidth) * kCellHeight;
    std::copy(page.begin() + static_cast<std::ptrdiff_t>(band), page.end(), page.begin());
    std::fill(page.end() - static_cast<std::ptrdiff_t>(band), page.end(), 0);
    ScrollSpansUp(DrawSpans(adapter));
  }
}

// A glyph on a page of points (the falling dot over a star field) as points
// too, leaving the page's memory alone: the points in its cell so far go
// black, then its lit pixels are plotted. False where the points would not fit.
bool PlotGlyph(Adapter& adapter, const Glyph& bits, int left, int top) {
  DrawnSpans& spans = DrawSpans(adapter);
  if (!spans.only_plotted) return false;
  const auto in_cell = [left, top](std::uint32_t point) {
    const std::uint32_t at = DrawnSpans::PlottedPlace(point);
    const auto x = static_cast<int>(at % kScreenWidth);
    const auto y = static_cast<int>(at / kScreenWidth);
    return x >= left && x < left + kCellWidth && y >= top && y < top + kCellHeight;
  };
  const std::size_t before = spans.plotted.size();
  const auto covered = static_cast<std::size_t>(std::count_if(spans.plotted.begin(), spans.plotted.end(), in_cell));
  if (before + covered + kCellWidth * kCellHeight > DrawnSpans::kMostPlotted) return false;
  for (std::size_t i = 0; i < before; ++i) {
    const std::uint32_t point = spans.plotted[i];
    if (in_cell(point)) {
      spans.plotted.push_back(DrawnSpans::PlottedPoint(static_cast<int>(DrawnSpans::PlottedPlace(point)), 0));
    }
  }
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      if (GlyphPixelLit(bits, x, y)) spans.KeepPlotted(top + y, left + x, adapter.foreground);
    }
  }
  return true;
}

void PutGlyph(Adapter& adapter, std::uint8_t glyph) {
  const int row = adapter.cursor_row;
  const int column = adapter.cursor_column;
  if (adapter.mode == DisplayMode::Text) {
    CellAt(adapter.text, row, column) = TextCell{glyph, adapter.foreground, adapter.background};
    return;
  }
  // In graphics each character fills its whole cell: glyph in the foreground on colour 0.
  const Glyph& bits = kPcFont8x14[glyph];
  const int left = (column - 1) * kCellWidth;
  const int top = (row - 1) * kCellHeight;
  if (PlotGlyph(adapter, bits, left, top)) return;
  GraphicsPage& page = DrawPage(adapter);
  // Its lit pixels are noted as plotted points: the page stays one of points.
  DrawnSpans& spans = DrawSpans(adapter);
  for (int y = 0; y < kCellHeight; ++y) {
    std::uint8_t* line = &page[static_cast<std::size_t>(top + y) * kScreenWidth + left];
    for (int x = 0; x < kCellWidth; ++x) {
      const bool lit = GlyphPixelLit(bits, x, y);
      line[x] = lit ? adapter.foreground : 0;
      if (lit && adapter.foreground != 0) spans.NoteWritten(top + y, left + x);
    }
  }
}

// A point drawn straight on the page: it is a picture already, or holds too
// many points to keep them. Out of line, as a star field's frames never come here.
[[gnu::noinline]] void PlotOnPageMemory(Adapter& adapter, int x, int y, std::uint8_t value) {
  GraphicsPage& page = DrawPage(adapter);
  if (value != 0) {
    DrawSpans(adapter).Note(y, x, x);
  } else {
    DrawSpans(adapter).StopPlotting();
  }
  page[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = value;
}

}  // namespace

TextCell& CellAt(TextScreen& screen, int row, int column) {
  return screen[static_cast<std::size_t>((row - 1) * kTextColumns + (column - 1))];
}

const TextCell& CellAt(const TextScreen& screen, int row, int column) {
  return screen[static_cast<std::size_t>((row - 1) * kTextColumns + (column - 1))];
}

void WritePlottedPoints(GraphicsPage& page, DrawnSpans& spans) {
  if (!spans.only_plotted || page.size() != kPagePixels) return;
  for (std::size_t i = spans.plotted_written; i < spans.plotted.size(); ++i) {
    const std::uint32_t point = spans.plotted[i];
    const std::uint8_t colour = DrawnSpans::PlottedColour(point);
    if (colour == DrawnSpans::kPlottedInPage) continue;
    page[DrawnSpans::PlottedPlace(point)] = colour;
    spans.plotted[i] =
        DrawnSpans::PlottedPoint(static_cast<int>(DrawnSpans::PlottedPlace(point)), DrawnSpans::kPlottedInPage);
  }
  spans.plotted_written = spans.plotted.size();
}

const GraphicsPage& ShownPageMemory(const Adapter& adapter) { return adapter.pages[adapter.show_page]; }

namespace {

const GraphicsPage& PageWithItsPoints(const Adapter& adapter, int page) {
  WritePlottedPoints(adapter.pages[static_cast<std::size_t>(page)], adapter.drawn[static_cast<std::size_t>(page)]);
  return adapter.pages[static_cast<std::size_t>(page)];
}

}  // namespace

const GraphicsPage& ShownPage(const Adapter& adapter) { return PageWithItsPoints(adapter, adapter.show_page); }
const GraphicsPage& DrawnPage(const Adapter& adapter) { return PageWithItsPoints(adapter, adapter.draw_page); }

void SetTextMode(Adapter& adapter) {
  const bool was_other_mode = adapter.mode != DisplayMode::Text;
  adapter.mode = DisplayMode::Text;
  adapter.draw_page = 0;
  adapter.show_page = 0;
  adapter.foreground = 7;
  adapter.background = 0;
  if (was_other_mode) ClearText(adapter);
}

void SetGraphicsPages(Adapter& adapter, int draw_page, int show_page) {
  if (draw_page < 0 || draw_page > 1 || show_page < 0 || show_page > 1) {
    Fail("graphics page " + std::to_string(draw_page < 0 || draw_page > 1 ? draw_page : show_page) + " does not exist");
  }
  if (adapter.mode != DisplayMode::Graphics) {
    for (GraphicsPage& page : adapter.pages) page.assign(kPagePixels, 0);
    for (DrawnSpans& spans : adapter.drawn) spans.Forget();
    adapter.mode = DisplayMode::Graphics;
    adapter.cursor_row = 1;
    adapter.cursor_column = 1;
    adapter.wrap_pending = false;
    adapter.background = 0;
  }
  adapter.draw_page = draw_page;
  adapter.show_page = show_page;
  adapter.foreground = 15;
}

void SetColors(Adapter& adapter, std::optional<int> foreground, std::optional<int> background) {
  if (foreground && (*foreground < 0 || *foreground > 15)) {
    Fail("foreground colour " + std::to_string(*foreground) + " is out of range");
  }
  if (background) {
    if (adapter.mode == DisplayMode::Graphics) Fail("graphics mode takes no text background");
    if (*background < 0 || *background > 7) {
      Fail("background colour " + std::to_string(*background) + " is out of range");
    }
  }
  if (foreground) adapter.foreground = static_cast<std::uint8_t>(*foreground);
  if (background) adapter.background = static_cast<std::uint8_t>(*background);
}

void Locate(Adapter& adapter, int row, int column) {
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns) {
    Fail("text position row " + std::to_string(row) + ", column " + std::to_string(column) + " is off the screen");
  }
  adapter.cursor_row = row;
  adapter.cursor_column = column;
  adapter.wrap_pending = false;
}

void WriteText(Adapter& adapter, std::string_view text) {
  for (const char character : text) {
    if (adapter.wrap_pending) {
      adapter.wrap_pending = false;
      adapter.cursor_column = 1;
      if (adapter.cursor_row == kTextRows) {
        ScrollUp(adapter);
      } else {
        ++adapter.cursor_row;
      }
    }
    PutGlyph(adapter, static_cast<std::uint8_t>(character));
    if (adapter.cursor_column == kTextColumns) {
      adapter.wrap_pending = true;
    } else {
      ++adapter.cursor_column;
    }
  }
}

void ClearScreen(Adapter& adapter) {
  if (adapter.mode == DisplayMode::Text) {
    ClearText(adapter);
    return;
  }
  BlackenRect(adapter, 0, 0, kScreenWidth - 1, kScreenHeight - 1);
  adapter.cursor_row = 1;
  adapter.cursor_column = 1;
  adapter.wrap_pending = false;
}

void SetPixel(Adapter& adapter, int x, int y, int colour) {
  RequireGraphics(adapter, "plotting a point");
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return;
  const auto value = static_cast<std::uint8_t>(colour & 15);
  if (!DrawSpans(adapter).KeepPlotted(y, x, value)) PlotOnPageMemory(adapter, x, y, value);
}

void FillRect(Adapter& adapter, int x1, int y1, int x2, int y2, int colour) {
  RequireGraphics(adapter, "filling a rectangle");
  const int left = std::max(std::min(x1, x2), 0);
  const int right = std::min(std::max(x1, x2), kScreenWidth - 1);
  const int top = std::max(std::min(y1, y2), 0);
  const int bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
  if (left > right || top > bottom) return;
  const auto value = static_cast<std::uint8_t>(colour & 15);
  if (value == 0) {
    BlackenRect(adapter, left, top, right, bottom);
    return;
  }
  GraphicsPage& page = DrawPage(adapter);
  for (int y = top; y <= bottom; ++y) {
    std::fill(PageRow(page, y) + left, PageRow(page, y) + right + 1, value);
    DrawSpans(adapter).Note(y, left, right);
  }
}

}  // namespace console
