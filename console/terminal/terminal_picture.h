#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/picture_scale.h"
#include "console/shown_picture.h"
#include "console/terminal/terminal_cells.h"
#include "console/terminal/terminal_graphics.h"
#include "console/terminal/terminal_kitty.h"

namespace console {

// The terminal's text area: cells, and its size in pixels.
struct PixelArea {
  TerminalSize size;
  int max_width = 0;  // the largest picture the terminal shows; 0: no limit told
  int max_height = 0;
};

// Where the picture goes for a style: the fitted rectangle, moved to a cell's
// corner for sixel (which starts at the cursor's cell) and kept above the
// last row, where a sixel image reaching it would scroll the screen.
struct PicturePlan {
  PixelRect rect;
  PicturePlace place;
};
PicturePlan PlanPicture(const PixelArea& area, GraphicsStyle style);

// Shows graphics frames as pictures on the terminal's own pixel grid, in the
// kitty graphics protocol or sixel. Keeps its memory between frames.
class PictureEncoder {
 public:
  // Appends the picture of the lit page pixels (PackLitPixel) of the shown
  // picture; nothing when it would show what the terminal already shows.
  // unchanged_screen: the terminal still shows the last picture this encoder
  // sent. edits_in_place: the terminal edits a kitty image in place, so a
  // frame may replace only the areas that changed, where that takes fewer bytes.
  void Encode(const ShownPicture& shown, std::span<const std::uint32_t> lit, const PixelArea& area, GraphicsStyle style,
              bool unchanged_screen, bool edits_in_place, std::string& out);
  // Whether the next Encode may make kitty edits, which read the shown
  // picture's changed runs: not while they wait after taking more bytes
  // than the whole picture, so the runs need not be made for those frames.
  bool MayEditNext() const { return frames_until_edits_ == 0; }

 private:
  // The changed areas of the shown picture as kitty edits, when they take no
  // more bytes than the last whole picture did; false otherwise, and without
  // making them for some frames after they took more.
  bool AppendKittyChanges(const ShownPicture& shown, std::string& out);
  static constexpr int kFirstWait = 3;     // frames without edits after they first lose
  static constexpr int kLongestWait = 32;  // the wait doubles while they keep losing, up to this

  PictureScale scale_;  // to the plan's size, palette indices: no blending
  PicturePlan plan_{};
  std::vector<TargetPixel> pixels_;
  std::vector<std::uint32_t> shown_lit_;  // the lit pixels of what the terminal shows, where shown_known_
  bool shown_known_ = false;
  KittyScratch kitty_;
  std::size_t last_whole_bytes_ = 0;    // what the last whole kitty picture took
  int frames_until_edits_ = 0;          // whole pictures to send before edits are made again
  int wait_after_losing_ = kFirstWait;  // what that count is set to when edits next lose
  std::vector<PixelRect> areas_;        // a frame's changed areas at the shown size
  LitRows lit_rows_;                    // a frame's lit pixels by row, where they are known
  ScaledLines area_lines_;              // one changed area's
  std::string edits_;
};

}  // namespace console
