#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "console/adapter.h"
#include "console/picture_scale.h"

namespace console {

// Unchanged pixels between two changed ones of a row that still join them
// into one run: one area to send costs less than two this close together.
inline constexpr int kChangeJoinGap = 8;

// Pixels first..last of picture row y.
struct PixelRun {
  std::int16_t y = 0;
  std::int16_t first = 0;
  std::int16_t last = 0;
  friend bool operator==(const PixelRun&, const PixelRun&) = default;
};

// What the monitor shows, as the console hands it to a device at each show:
// prepared once for every device, which converts it to its own form and sends
// what changed. No device looks at the adapter itself.
struct ShownPicture {
  DisplayMode mode = DisplayMode::Text;
  // The text screen's cells (text mode): for a device that shows text as cells.
  const TextScreen* text = nullptr;
  // The 640x350 picture, a palette index a pixel, row by row: the text screen
  // drawn with the console's font, or the shown graphics page.
  std::span<const std::uint8_t> pixels;
  // Where the picture may be other than black: every pixel outside is black.
  const DrawnSpans* lit = nullptr;
  // A graphics page with few lit pixels (the star field): those pixels
  // (PackLitPixel), in reading order, and every other pixel black.
  std::span<const std::uint32_t> lit_pixels;
  bool lit_pixels_known = false;
  // Every pixel that differs from the previous show's picture lies in one of
  // these runs (the first show's picture is compared with an all-black one):
  // by row, then column, apart by more than kChangeJoinGap.
  std::span<const PixelRun> changed;
};

// What a device reads of a graphics page whose lit pixels are known (a star
// field); of any other picture it has the whole.
enum class PictureParts : std::uint8_t {
  Whole,             // the pixels and the changed runs
  LitPixelsAndRuns,  // the lit pixels and the changed runs, no pixels
  LitPixels,         // the lit pixels alone
};

// Prepares what is shown from the adapter's visible state, once a show, with
// the least work: a text screen's cells are drawn through the font only where
// they changed; a page's lit pixels are read within the spans drawn on it,
// and where this page and the one before have few, the changes are where the
// two lists differ; otherwise the page is compared and copied within the
// spans drawn on it and on the picture before. The picture it hands out stays
// valid, and unchanged, until the next Prepare.
class PictureStage {
 public:
  PictureStage();
  PictureStage(const PictureStage&) = delete;
  PictureStage& operator=(const PictureStage&) = delete;

  // A page whose lit pixels are known is handed out with the parts asked
  // for: without the pixels, the stage keeps no picture of its own meanwhile,
  // and the next show with them has them whole, all changed.
  const ShownPicture& Prepare(const Adapter& adapter, PictureParts parts = PictureParts::Whole);
  // The picture last prepared (all black, with no changes, before the first).
  const ShownPicture& picture() const { return picture_; }

 private:
  void PrepareText(const TextScreen& text);
  void PrepareGraphics(const Adapter& adapter, PictureParts parts);
  // The page's lit pixels within the spans; false when there are more than kMostLitPixels.
  bool CollectLit(const std::uint8_t* page, const DrawnSpans& drawn, std::vector<std::uint32_t>& lit);
  // The lit pixels of a page that holds nothing but its plotted points
  // (`page`: its memory, for the points already written there).
  void CollectPlotted(const std::uint8_t* page, std::span<const std::uint32_t> plotted,
                      std::vector<std::uint32_t>& lit);
  // The runs where the lit pixels before and now differ; `into_picture`: and
  // the kept picture made the new one there.
  void NoteLitChanges(bool into_picture);
  void CompareWithinSpans(const GraphicsPage& page, const DrawnSpans& drawn);
  // The page copied whole into a picture not kept meanwhile: every row changed.
  void CopyWhole(const GraphicsPage& page);
  void NoteRun(int y, int first, int last);
  void NoteEveryRow();  // all of the picture changed
  void Publish(DisplayMode mode);

  std::vector<std::uint8_t> pixels_;
  TextScreen text_{};
  bool shows_text_ = false;  // pixels_ is text_ drawn through the font
  bool pixels_kept_ = true;  // pixels_ is the picture last handed out (not so after one without it)
  DrawnSpans lit_;           // where the shown page may be lit: its spans, without its points
  // A picture of lit pixels alone has no spans made: where it may be lit is read from its pixels.
  bool lit_spans_made_ = true;
  DrawnSpans drawn_spans_;  // those of a page of points, made where the page is compared
  // More lit pixels than this make a page a picture, compared as one; as many as a page of points holds.
  static constexpr std::size_t kMostLitPixels = DrawnSpans::kMostPlotted;
  std::vector<std::uint32_t> lit_pixels_;    // the page's, when known
  std::vector<std::uint32_t> previous_lit_;  // the page's before
  bool lit_known_ = false;
  std::vector<PixelRun> changed_;
  // Each row's count of points, then where its places start, then end; all zero between pages. A
  // page holds too few points for more than 16 bits.
  std::array<std::uint16_t, kScreenHeight> plotted_rows_{};
  static_assert(DrawnSpans::kMostPlotted <= 0xFFFF);
  std::vector<std::uint32_t> sorted_plotted_;
  ShownPicture picture_;
};

// The first index at or after `from` where two rows of `width` bytes differ; width when none does.
int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int from, int width);

// Appends the picture's lit pixels (PackLitPixel), in reading order; only its lit spans are read.
void CollectLitPixels(const ShownPicture& picture, std::vector<std::uint32_t>& lit);

// The target areas of `scale` that a show's changed runs reach, by top row,
// for a device to merge (MergeNearbyAreas) and send. With a `join_slack`, a
// run first extends the area above it on its very columns (a falling star's
// old and new places) wherever the rectangle around both takes at most that
// many target pixels more: the same rule as the merge's, at a look each.
// False, the areas unfinished, when there are more than `most`: a mostly new picture.
bool ScaledChangedAreas(const PictureScale& scale, std::span<const PixelRun> changed, std::size_t most,
                        std::vector<PixelRect>& areas, int join_slack = -1);

}  // namespace console
