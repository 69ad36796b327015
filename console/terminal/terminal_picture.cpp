#include "console/terminal/terminal_picture.h"

#include <algorithm>
#include <limits>

#include "console/terminal/terminal_sixel.h"

namespace console {

PicturePlan PlanPicture(const PixelArea& area, GraphicsStyle style) {
  const int columns = std::max(area.size.columns, 1);
  const int rows = std::max(area.size.rows, 1);
  const int cell_width = std::max(area.size.pixel_width / columns, 1);
  const int cell_height = std::max(area.size.pixel_height / rows, 1);
  const bool sixel = style == GraphicsStyle::Sixel;
  const int usable_height = (sixel && rows > 1 ? rows - 1 : rows) * cell_height;
  PicturePlan plan;
  const int width = columns * cell_width;
  const int limited_width = area.max_width > 0 ? std::min(width, area.max_width) : width;
  const int limited_height = area.max_height > 0 ? std::min(usable_height, area.max_height) : usable_height;
  plan.rect = FitPicture(std::max(limited_width, 1), std::max(limited_height, 1), FitSnap::WholeMultiples);
  plan.rect.x = (width - plan.rect.width) / 2;  // centred in the whole area
  plan.rect.y = (usable_height - plan.rect.height) / 2;
  if (sixel) {
    plan.rect.x -= plan.rect.x % cell_width;
    plan.rect.y -= plan.rect.y % cell_height;
  }
  plan.place.column = plan.rect.x / cell_width;
  plan.place.row = plan.rect.y / cell_height;
  plan.place.x_offset = plan.rect.x % cell_width;
  plan.place.y_offset = plan.rect.y % cell_height;
  return plan;
}

void PictureEncoder::Encode(const ShownPicture& shown, std::span<const std::uint32_t> lit, const PixelArea& area,
                            GraphicsStyle style, bool unchanged_screen, bool edits_in_place, std::string& out) {
  const PicturePlan plan = PlanPicture(area, style);
  const bool same_place = plan.rect == plan_.rect && scale_.width == plan.rect.width;
  plan_ = plan;
  if (!same_place) scale_ = MakePictureScale(plan.rect.width, plan.rect.height, ScaleEdges::Nearest);
  const bool kitty = style == GraphicsStyle::Kitty;
  if (kitty && edits_in_place && unchanged_screen && same_place && last_whole_bytes_ > 0 &&
      AppendKittyChanges(shown, out)) {
    shown_known_ = false;  // the next whole picture is sent, never compared
    return;
  }
  // The same lit pixels at the same scale are the same picture.
  if (unchanged_screen && same_place && shown_known_ && std::ranges::equal(lit, shown_lit_)) return;
  if (kitty) {
    const std::size_t before = out.size();
    AppendKittyImage(out, lit, scale_, plan.place, kitty_);
    last_whole_bytes_ = out.size() - before;
  } else if (SixelTakesLitPixels(scale_)) {
    AppendSixelImage(out, lit, scale_, plan.place.row, plan.place.column);
  } else {  // shrunk: target pixels combine picture pixels
    ScaleLitPixels(scale_, lit, pixels_);
    AppendSixelImage(out, pixels_, plan.rect.width, plan.rect.height, plan.place.row, plan.place.column);
  }
  shown_lit_.assign(lit.begin(), lit.end());
  shown_known_ = true;
}

bool PictureEncoder::AppendKittyChanges(const ShownPicture& shown, std::string& out) {
  // Where the last edits took more bytes than the whole picture, the whole
  // picture goes for some frames without edits being made: a star field's
  // edits take much the same bytes frame after frame. They are made again
  // after a wait that doubles while they keep losing, so a picture that comes
  // to change little soon goes in edits again.
  if (frames_until_edits_ > 0) {
    --frames_until_edits_;
    return false;
  }
  const auto lose = [this] {
    frames_until_edits_ = wait_after_losing_;
    wait_after_losing_ = std::min(2 * wait_after_losing_, kLongestWait);
    return false;
  };
  // Pixels more that one edit may cover rather than be two: an edit's keys
  // take some 60 bytes, a black pixel in its compressed data far less than one.
  constexpr int kEditSlack = 96;
  ScaledChangedAreas(scale_, shown.changed, std::numeric_limits<std::size_t>::max(), areas_);
  MergeNearbyAreas(areas_, kEditSlack);
  if (shown.lit_pixels_known) IndexLitRows(shown.lit_pixels, scale_.source_height, lit_rows_);
  edits_.clear();
  for (const PixelRect& area : areas_) {
    if (shown.lit_pixels_known) {
      ScaleAreaLines(scale_, lit_rows_, area, area_lines_);
    } else {
      ScaleAreaLines(scale_, shown.pixels, area, area_lines_);
    }
    AppendKittyEdit(edits_, area, area_lines_, kitty_);
    if (edits_.size() > last_whole_bytes_) return lose();  // a mostly new picture
  }
  wait_after_losing_ = kFirstWait;
  out += edits_;
  return true;
}

}  // namespace console
