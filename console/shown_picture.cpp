#include "console/shown_picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "console/picture.h"
#include "console/picture_scale.h"

namespace console {
namespace {

// At most this many runs a row: each but the last is followed by kChangeJoinGap unchanged pixels.
constexpr std::size_t kMostRunsPerRow = kScreenWidth / (kChangeJoinGap + 1) + 1;

// Spans that say any pixel may be lit: true of every picture.
const DrawnSpans& Everywhere() {
  static const DrawnSpans everywhere = [] {
    DrawnSpans spans;
    spans.CoverAll();
    return spans;
  }();
  return everywhere;
}

// The eight bytes from x: which bits differ.
std::uint64_t DifferAt(const std::uint8_t* a, const std::uint8_t* b, int x) {
  std::uint64_t left = 0;
  std::uint64_t right = 0;
  std::memcpy(&left, a + x, 8);
  std::memcpy(&right, b + x, 8);
  return left ^ right;
}

int FirstByte(std::uint64_t differ) {
  return (std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ)) / 8;
}

// Appends the lit pixels of one row, between two columns, to `lit`.
void CollectRow(const std::uint8_t* row, int y, int from, int to, std::vector<std::uint32_t>& lit) {
  constexpr int kSpan = 32;  // bytes tested at once for black within a lit row
  static_assert(kScreenWidth % kSpan == 0);
  for (int x = from / kSpan * kSpan; x <= to; x += kSpan) {
    std::uint64_t words[kSpan / 8];
    std::memcpy(words, row + x, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
    for (int k = 0; k < kSpan / 8; ++k) {
      std::uint64_t word = words[k];
      while (word != 0) {  // from lit byte to lit byte
        const int bit = std::countr_zero(word);
        const int offset = std::endian::native == std::endian::little ? bit / 8 : 7 - bit / 8;
        const int column = x + k * 8 + offset;
        if (column >= from && column <= to) lit.push_back(PackLitPixel(column, y, row[column]));
        word &= ~(std::uint64_t{0xFF} << (bit / 8 * 8));
      }
    }
  }
}

}  // namespace

int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int from, int width) {
  int x = from;
  for (; x < width && x % 8 != 0; ++x) {
    if (a[x] != b[x]) return x;
  }
  // Most of a row is unchanged: 32 bytes a step, then the word that differs.
  for (; x + 32 <= width; x += 32) {
    if ((DifferAt(a, b, x) | DifferAt(a, b, x + 8) | DifferAt(a, b, x + 16) | DifferAt(a, b, x + 24)) != 0) break;
  }
  for (; x + 8 <= width; x += 8) {
    if (const std::uint64_t differ = DifferAt(a, b, x); differ != 0) return x + FirstByte(differ);
  }
  for (; x < width; ++x) {
    if (a[x] != b[x]) return x;
  }
  return width;
}

PictureStage::PictureStage() : pixels_(kPagePixels, 0) {
  changed_.reserve(kScreenHeight * kMostRunsPerRow);
  lit_pixels_.reserve(kMostLitPixels + 64);
  previous_lit_.reserve(kMostLitPixels + 64);
  sorted_plotted_.reserve(DrawnSpans::kMostPlotted);
  Publish(DisplayMode::Text);
  picture_.text = nullptr;  // nothing shown yet
}

const ShownPicture& PictureStage::Prepare(const Adapter& adapter, PictureParts parts) {
  changed_.clear();
  if (adapter.mode == DisplayMode::Text) {
    PrepareText(adapter.text);
  } else {
    if (ShownPageMemory(adapter).size() != kPagePixels) return picture_;  // no page yet: nothing new to show
    PrepareGraphics(adapter, parts);
  }
  Publish(adapter.mode);
  return picture_;
}

void PictureStage::PrepareText(const TextScreen& text) {
  // Per text row the runs of changed cells, then each pixel row of the text
  // row gets them all, so the runs stay in reading order.
  std::array<std::pair<int, int>, kTextColumns> runs{};
  for (int row = 0; row < kTextRows; ++row) {
    std::size_t count = 0;
    for (int column = 0; column < kTextColumns; ++column) {
      const auto at = static_cast<std::size_t>(row * kTextColumns + column);
      if (shows_text_ && text[at] == text_[at]) continue;
      DrawTextCell(text[at], row, column, pixels_.data());
      if (count > 0 && runs[count - 1].second == column - 1) {
        runs[count - 1].second = column;
      } else {
        runs[count++] = {column, column};
      }
    }
    for (int y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y) {
      for (std::size_t i = 0; i < count; ++i) NoteRun(y, runs[i].first * kCellWidth, runs[i].second * kCellWidth + 7);
    }
  }
  text_ = text;
  shows_text_ = true;
  pixels_kept_ = true;  // a text screen after graphics is drawn whole
  lit_.CoverAll();
  lit_spans_made_ = true;
}

void PictureStage::PrepareGraphics(const Adapter& adapter, PictureParts parts) {
  const DrawnSpans& drawn = adapter.drawn[static_cast<std::size_t>(adapter.show_page)];
  previous_lit_.swap(lit_pixels_);
  const bool previous_known = lit_known_ && !shows_text_;
  lit_known_ = CollectLit(ShownPageMemory(adapter).data(), drawn, lit_pixels_);
  shows_text_ = false;
  if (lit_known_ && parts != PictureParts::Whole) {
    pixels_kept_ = false;
    lit_spans_made_ = false;
    if (parts == PictureParts::LitPixelsAndRuns) {
      if (previous_known) {
        NoteLitChanges(false);
      } else {
        NoteEveryRow();
      }
    }
    return;
  }
  if (!pixels_kept_) {
    CopyWhole(ShownPage(adapter));
  } else if (previous_known && lit_known_) {
    NoteLitChanges(true);
  } else if (drawn.only_plotted) {
    drawn_spans_.TakeSpansOf(drawn);
    CompareWithinSpans(ShownPage(adapter), drawn_spans_);
  } else {
    CompareWithinSpans(ShownPage(adapter), drawn);
  }
  lit_.TakeSpansOf(drawn);
  lit_spans_made_ = true;
}

void PictureStage::CopyWhole(const GraphicsPage& page) {
  std::copy(page.begin(), page.end(), pixels_.begin());
  NoteEveryRow();
  pixels_kept_ = true;
}

bool PictureStage::CollectLit(const std::uint8_t* page, const DrawnSpans& drawn, std::vector<std::uint32_t>& lit) {
  lit.clear();
  if (drawn.only_plotted) {
    CollectPlotted(page, drawn.plotted, lit);
    return true;
  }
  for (int y = std::max(drawn.top, 0); y <= std::min(drawn.bottom, kScreenHeight - 1); ++y) {
    const int from = drawn.left[static_cast<std::size_t>(y)];
    const int to = drawn.right[static_cast<std::size_t>(y)];
    if (from > to) continue;
    CollectRow(page + static_cast<std::ptrdiff_t>(y) * kScreenWidth, y, from, to, lit);
    if (lit.size() > kMostLitPixels) return false;  // a picture, not a few stars: compared as one
  }
  return true;
}

void PictureStage::CollectPlotted(const std::uint8_t* page, std::span<const std::uint32_t> plotted,
                                  std::vector<std::uint32_t>& lit) {
  // Into reading order: the points bucketed by row (a counting sort), then
  // each row's few sorted by column, keeping the plotting order of a place's
  // points; the last point at a place is what it shows. Only the rows that
  // hold points are visited, found by a bit each.
  const auto place = [](std::uint32_t point) { return DrawnSpans::PlottedPlace(point); };
  std::array<std::uint64_t, (kScreenHeight + 63) / 64> occupied{};
  for (const std::uint32_t point : plotted) {
    const std::uint32_t row = place(point) / kScreenWidth;
    ++plotted_rows_[row];
    occupied[row / 64] |= std::uint64_t{1} << (row % 64);
  }
  const auto each_occupied_row = [&occupied](auto&& visit) {
    for (std::size_t word = 0; word < occupied.size(); ++word) {
      for (std::uint64_t bits = occupied[word]; bits != 0; bits &= bits - 1) {
        visit(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      }
    }
  };
  std::uint32_t start = 0;  // each row's count becomes where its bucket starts
  each_occupied_row([&](std::size_t row) {
    const std::uint32_t count = plotted_rows_[row];
    plotted_rows_[row] = static_cast<std::uint16_t>(start);
    start += count;
  });
  sorted_plotted_.resize(plotted.size());
  for (const std::uint32_t point : plotted) sorted_plotted_[plotted_rows_[place(point) / kScreenWidth]++] = point;
  // Each row's bucket now ends where the next occupied row's begins.
  std::uint32_t begin = 0;
  each_occupied_row([&](std::size_t row) {
    const std::uint32_t end = plotted_rows_[row];
    plotted_rows_[row] = 0;  // all zero again for the next page
    std::uint32_t* first = sorted_plotted_.data() + begin;
    std::uint32_t* last = sorted_plotted_.data() + end;
    for (std::uint32_t* at = first + 1; at < last; ++at) {  // insertion sort: a row has one or two
      const std::uint32_t point = *at;
      std::uint32_t* to = at;
      for (; to > first && place(to[-1]) > place(point); --to) *to = to[-1];
      *to = point;
    }
    const auto row_start = static_cast<std::uint32_t>(row * kScreenWidth);
    for (std::uint32_t* at = first; at < last; ++at) {
      if (at + 1 < last && place(at[1]) == place(*at)) continue;  // plotted again later
      std::uint8_t colour = DrawnSpans::PlottedColour(*at);
      if (colour == DrawnSpans::kPlottedInPage) colour = page[place(*at)];
      if (colour != 0)
        lit.push_back(PackLitPixel(static_cast<int>(place(*at) - row_start), static_cast<int>(row), colour));
    }
    begin = end;
  });
}

void PictureStage::NoteLitChanges(bool into_picture) {
  // Both lists in reading order: where they differ is all that changed, and
  // the picture becomes the new one by putting out the old pixels and in the new.
  const auto position = [](std::uint32_t pixel) { return pixel >> 4; };
  const auto changed = [this, into_picture](std::uint32_t pixel, std::uint8_t colour) {
    const int y = LitPixelY(pixel);
    const int x = LitPixelX(pixel);
    if (into_picture) pixels_[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] = colour;
    if (!changed_.empty() && changed_.back().y == y && x - changed_.back().last <= kChangeJoinGap) {
      changed_.back().last = static_cast<std::int16_t>(x);
    } else {
      NoteRun(y, x, x);
    }
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < previous_lit_.size() || j < lit_pixels_.size()) {
    const bool take_old =
        j == lit_pixels_.size() || (i < previous_lit_.size() && position(previous_lit_[i]) < position(lit_pixels_[j]));
    const bool take_new =
        i == previous_lit_.size() || (j < lit_pixels_.size() && position(lit_pixels_[j]) < position(previous_lit_[i]));
    if (take_old) {
      changed(previous_lit_[i++], 0);
    } else if (take_new) {
      changed(lit_pixels_[j], LitPixelColour(lit_pixels_[j]));
      ++j;
    } else {  // the same place: changed only if the colour did
      if (previous_lit_[i] != lit_pixels_[j]) changed(lit_pixels_[j], LitPixelColour(lit_pixels_[j]));
      ++i;
      ++j;
    }
  }
}

void PictureStage::CompareWithinSpans(const GraphicsPage& page, const DrawnSpans& drawn) {
  // Outside the spans drawn on the new page and on the picture so far, both are black.
  const int top = std::min(drawn.top, lit_.top);
  const int bottom = std::max(drawn.bottom, lit_.bottom);
  for (int y = std::max(top, 0); y <= std::min(bottom, kScreenHeight - 1); ++y) {
    const auto row = static_cast<std::size_t>(y);
    const int from = std::min(drawn.left[row], lit_.left[row]);
    const int to = std::max(drawn.right[row], lit_.right[row]);
    if (from > to) continue;
    std::uint8_t* old_row = &pixels_[row * kScreenWidth];
    const std::uint8_t* new_row = &page[row * kScreenWidth];
    for (int first = FirstDifference(old_row, new_row, from, to + 1); first <= to;) {
      int last = first;  // the last changed pixel of the run
      int next = FirstDifference(old_row, new_row, last + 1, to + 1);
      while (next <= to && next - last <= kChangeJoinGap) {
        last = next;
        next = FirstDifference(old_row, new_row, last + 1, to + 1);
      }
      std::memcpy(old_row + first, new_row + first, static_cast<std::size_t>(last + 1 - first));
      NoteRun(y, first, last);
      first = next;
    }
  }
}

void PictureStage::NoteEveryRow() {
  for (int y = 0; y < kScreenHeight; ++y) NoteRun(y, 0, kScreenWidth - 1);
}

void PictureStage::NoteRun(int y, int first, int last) {
  changed_.push_back(
      PixelRun{static_cast<std::int16_t>(y), static_cast<std::int16_t>(first), static_cast<std::int16_t>(last)});
}

void PictureStage::Publish(DisplayMode mode) {
  picture_.mode = mode;
  picture_.text = mode == DisplayMode::Text ? &text_ : nullptr;
  picture_.pixels = pixels_kept_ ? std::span<const std::uint8_t>(pixels_) : std::span<const std::uint8_t>();
  picture_.lit = lit_spans_made_ ? &lit_ : &Everywhere();
  picture_.lit_pixels = mode == DisplayMode::Graphics && lit_known_ ? std::span<const std::uint32_t>(lit_pixels_)
                                                                    : std::span<const std::uint32_t>();
  picture_.lit_pixels_known = mode == DisplayMode::Graphics && lit_known_;
  picture_.changed = changed_;
}

void CollectLitPixels(const ShownPicture& picture, std::vector<std::uint32_t>& lit) {
  if (picture.lit_pixels_known) {
    lit.insert(lit.end(), picture.lit_pixels.begin(), picture.lit_pixels.end());
    return;
  }
  if (picture.pixels.size() != kPagePixels || picture.lit == nullptr) return;
  const DrawnSpans& spans = *picture.lit;
  for (int y = std::max(spans.top, 0); y <= std::min(spans.bottom, kScreenHeight - 1); ++y) {
    const int from = spans.left[static_cast<std::size_t>(y)];
    const int to = spans.right[static_cast<std::size_t>(y)];
    if (from > to) continue;
    CollectRow(picture.pixels.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth, y, from, to, lit);
  }
}

bool ScaledChangedAreas(const PictureScale& scale, std::span<const PixelRun> changed, std::size_t most,
                        std::vector<PixelRect>& areas, int join_slack) {
  // First in picture pixels, joined, then each scaled in place. Runs come by
  // row: the area last begun at a column is the one a run on its very
  // columns further down may extend.
  areas.clear();
  std::array<std::uint16_t, kScreenWidth> begun_at{};  // an area's index + 1
  const auto target_rows = [&scale](int first, int last) {
    return scale.row_reach[static_cast<std::size_t>(last)].second -
           scale.row_reach[static_cast<std::size_t>(first)].first;
  };
  for (const PixelRun& run : changed) {
    const int first = std::max<int>(run.first, 0);
    const int last = std::min<int>(run.last, scale.source_width - 1);
    if (run.y < 0 || run.y >= scale.source_height || last < first) continue;
    const int width = last + 1 - first;
    const auto column = static_cast<std::size_t>(first);
    if (join_slack >= 0 && column < begun_at.size() && begun_at[column] != 0) {
      PixelRect& above = areas[begun_at[column] - 1U];
      const int bottom = above.y + above.height - 1;
      if (above.width == width && run.y > bottom) {
        const int across = scale.column_reach[static_cast<std::size_t>(last)].second - scale.column_reach[column].first;
        const long long more = static_cast<long long>(across) *
                               (target_rows(above.y, run.y) - target_rows(above.y, bottom) - target_rows(run.y, run.y));
        if (more <= join_slack) {
          above.height = run.y - above.y + 1;
          continue;
        }
      }
    }
    if (areas.size() == most) return false;
    areas.push_back({first, run.y, width, 1});
    if (column < begun_at.size() && areas.size() <= 0xFFFF) begun_at[column] = static_cast<std::uint16_t>(areas.size());
  }
  for (PixelRect& area : areas) area = ScaledArea(scale, area);
  std::erase_if(areas, [](const PixelRect& area) { return area.width <= 0 || area.height <= 0; });
  return true;
}

}  // namespace console
