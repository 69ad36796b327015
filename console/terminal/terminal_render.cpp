#include "console/terminal/terminal_render.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "console/terminal/terminal_kitty.h"
#include "console/terminal/terminal_sequences.h"

namespace console {
TerminalRenderer::TerminalRenderer() { out_.reserve(1 << 16); }

const std::string& TerminalRenderer::Render(const ShownPicture& picture, TerminalSize size,
                                            const TerminalTraits& traits) {
  composer_.Capture(picture);
  shown_ = &picture;
  return Encode(size, traits);
}

const std::string& TerminalRenderer::Redraw(TerminalSize size, const TerminalTraits& traits) {
  if (!composer_.frame().valid) {
    out_.clear();
    return out_;
  }
  screen_.Invalidate();
  return Encode(size, traits);
}

namespace {

// The region of a terminal the cells are drawn in: all of it, or a centred
// region of its shape kMaxCells large; and where that region starts.
struct DrawnRegion {
  TerminalSize size;
  int origin_row = 0;
  int origin_column = 0;
};

DrawnRegion RegionOf(TerminalSize size) {
  size.columns = std::max(size.columns, 1);
  size.rows = std::max(size.rows, 1);
  DrawnRegion region{size};
  const long long cells = static_cast<long long>(size.columns) * size.rows;
  if (cells > TerminalRenderer::kMaxCells) {
    const double shrink = std::sqrt(static_cast<double>(TerminalRenderer::kMaxCells) / static_cast<double>(cells));
    region.size.columns = std::max(1, static_cast<int>(size.columns * shrink));
    region.size.rows = std::max(1, static_cast<int>(size.rows * shrink));
    region.size.pixel_width =
        static_cast<int>(static_cast<long long>(size.pixel_width) * region.size.columns / size.columns);
    region.size.pixel_height =
        static_cast<int>(static_cast<long long>(size.pixel_height) * region.size.rows / size.rows);
  }
  region.origin_row = (size.rows - region.size.rows) / 2;
  region.origin_column = (size.columns - region.size.columns) / 2;
  return region;
}

}  // namespace

const std::string& TerminalRenderer::Encode(TerminalSize size, const TerminalTraits& traits) {
  out_.clear();
  if (traits.synchronized_output) out_ += kSyncBegin;
  const std::size_t nothing_written = out_.size();
  const bool pixels = ShowsPixels(traits.graphics) && size.pixel_width > 0 && size.pixel_height > 0;
  // Text stays cells, crisp and in the terminal's own font, where all 80x25
  // fit; in a smaller terminal it is a picture too, so the whole screen shows.
  const bool small = size.columns < kTextColumns || size.rows < kTextRows;
  if (pixels && (composer_.frame().mode == DisplayMode::Graphics || small)) {
    EncodePicture(size, traits);
  } else {
    EncodeCells(size, traits);
  }
  if (out_.size() == nothing_written) {
    out_.clear();
  } else if (traits.synchronized_output) {
    out_ += kSyncEnd;
  }
  return out_;
}

void TerminalRenderer::EncodePicture(TerminalSize size, const TerminalTraits& traits) {
  // Where the page's lit pixels are known, pictures and kitty's edits are made
  // from them alone; otherwise from the picture's pixels.
  const bool from_lit_pixels = shown_->lit_pixels_known;
  if (shown_->pixels.size() != kPagePixels && !from_lit_pixels) return;
  // The cells under the picture are cleared once; after that each frame only
  // replaces the picture.
  const bool same_screen = screen_.Prepare(size, traits) && picture_shown_;
  if (!same_screen) {
    screen_.back().Reset(size.columns, size.rows);
    screen_.Write(WriteOrder::Reading, false, out_);
    grid_holds_graphics_ = false;
  }
  const CapturedFrame& frame = composer_.frame();
  if (frame.mode == DisplayMode::Text) {  // the text screen as the console's font draws it, as the window shows it
    text_lit_.clear();
    CollectLitPixels(*shown_, text_lit_);
  }
  picture_.Encode(*shown_, frame.mode == DisplayMode::Text ? text_lit_ : frame.lit_pixels,
                  PixelArea{size, traits.picture_max_width, traits.picture_max_height}, traits.graphics, same_screen,
                  traits.edits_pictures, out_);
  screen_.ForgetCursor();  // the picture's placement moved it
  picture_shown_ = true;
}

void TerminalRenderer::EncodeCells(TerminalSize full_size, const TerminalTraits& traits) {
  if (picture_shown_) {
    // Back to cells: the picture goes (kitty keeps images apart from the
    // cells; a cleared screen takes sixel pixels with it) and all is redrawn.
    if (traits.graphics == GraphicsStyle::Kitty) out_ += kKittyDeleteImage;
    screen_.Invalidate();
    picture_shown_ = false;
  }
  const DrawnRegion region = RegionOf(full_size);
  const TerminalSize size = region.size;
  const bool same_screen = screen_.Prepare(size, traits, region.origin_row, region.origin_column);
  const bool graphics = composer_.frame().mode == DisplayMode::Graphics;
  // A graphics frame after a graphics frame on the same screen can only differ
  // in the cells lit in either: all others are blank on both. Those cells are
  // all it touches, where anything else goes over every cell.
  const bool only_lit_cells = graphics && grid_holds_graphics_ && same_screen;
  CellGrid& grid = screen_.back();
  if (!only_lit_cells) grid.Reset(size.columns, size.rows);
  grid_holds_graphics_ = graphics;
  composer_.Compose(grid, size, traits, !only_lit_cells);
  screen_.Write(graphics ? WriteOrder::ByColour : WriteOrder::Reading, only_lit_cells, out_);
}

}  // namespace console
