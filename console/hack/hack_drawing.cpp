#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <span>

#include "console/failure.h"
#include "console/hack/hack_window.h"
#include "console/picture.h"

namespace console {

void HackDevice::Refit(int width, int height) {
  if (width == width_ && height == height_ && image_ != nullptr) return;
  width_ = width;
  height_ = height;
  fit_ = FitFourByThree(width, height);
  scale_ = MakePictureScale(fit_.width, fit_.height);
  shrinks_only_ = ShrinksOnly(scale_);
  scaled_.assign(static_cast<std::size_t>(std::max(fit_.width, 0)) * static_cast<std::size_t>(std::max(fit_.height, 0)),
                 Rgb{0, 0, 0});
  if (image_ != nullptr) XDestroyImage(image_);  // frees its pixels too
  image_ = nullptr;
  image_current_ = false;
  if (fit_.width <= 0 || fit_.height <= 0) return;
  image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                        static_cast<unsigned>(fit_.width), static_cast<unsigned>(fit_.height), 32, 0);
  if (image_ == nullptr) throw RunTimeFailure("cannot make an image of the window's size");
  image_->data = static_cast<char*>(
      std::calloc(static_cast<std::size_t>(image_->bytes_per_line), static_cast<std::size_t>(fit_.height)));
  if (image_->data == nullptr) throw RunTimeFailure("no memory for an image of the window's size");
  // 32-bit pixels in this machine's byte order are written as words; anything else through Xlib.
  direct_pixels_ = image_->bits_per_pixel == 32 &&
                   image_->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
}

void HackDevice::ScaleArea(PixelRect area) {
  if (image_ == nullptr || area.width <= 0 || area.height <= 0) return;
  ScalePicture(scale_, std::span<const std::uint8_t>(picture_), area, scaled_);
  for (int y = area.y; y < area.y + area.height; ++y) {
    const Rgb* from = &scaled_[static_cast<std::size_t>(y) * static_cast<std::size_t>(fit_.width)];
    if (direct_pixels_) {
      auto* to =
          reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
      for (int x = area.x; x < area.x + area.width; ++x) to[x] = PixelFor(layout_, from[x]);
    } else {
      for (int x = area.x; x < area.x + area.width; ++x) XPutPixel(image_, x, y, PixelFor(layout_, from[x]));
    }
  }
}

void HackDevice::SendArea(PixelRect area) {
  if (image_ == nullptr || area.width <= 0 || area.height <= 0) return;
  XPutImage(display_, window_, gc_, image_, area.x, area.y, fit_.x + area.x, fit_.y + area.y,
            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
}

void HackDevice::PutShrunk(PixelRect area) {
  if (image_ == nullptr || area.width <= 0 || area.height <= 0) return;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::uint8_t* from = &shrunk_[static_cast<std::size_t>(y) * static_cast<std::size_t>(fit_.width)];
    if (direct_pixels_) {
      auto* to =
          reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
      for (int x = area.x; x < area.x + area.width; ++x) to[x] = palette_pixels_[from[x] & 15U];
    } else {
      for (int x = area.x; x < area.x + area.width; ++x) XPutPixel(image_, x, y, palette_pixels_[from[x] & 15U]);
    }
  }
}

void HackDevice::DrawAll() {
  const auto fill = [this](int x, int y, int width, int height) {
    if (width > 0 && height > 0) {
      XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
  };
  const PixelRect whole{0, 0, fit_.width, fit_.height};
  // The first page shown is all black: one fill, so drawing starts at once even on a large screen.
  if (std::all_of(picture_.begin(), picture_.end(), [](std::uint8_t colour) { return colour == 0; })) {
    fill(0, 0, width_, height_);
    if (image_ != nullptr) {  // the image stays what the window shows: later frames send parts of it
      std::memset(image_->data, 0,
                  static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(fit_.height));
    }
    shrunk_.assign(
        static_cast<std::size_t>(std::max(fit_.width, 0)) * static_cast<std::size_t>(std::max(fit_.height, 0)), 0);
    image_current_ = true;
    XFlush(display_);
    return;
  }
  // Black around the picture: the left and right bands, then above and below.
  fill(0, 0, fit_.x, height_);
  fill(fit_.x + fit_.width, 0, width_ - fit_.x - fit_.width, height_);
  fill(fit_.x, 0, fit_.width, fit_.y);
  fill(fit_.x, fit_.y + fit_.height, fit_.width, height_ - fit_.y - fit_.height);
  if (!image_current_) {
    if (shrinks_only_) {
      ShrinkBrightest(scale_, picture_.data(), shrunk_);
      PutShrunk(whole);
    } else {
      ScaleArea(whole);
    }
    image_current_ = true;
  }
  SendArea(whole);
  // Events Xlib read while this long write waited on the server are queued now, not on the socket.
  XPending(display_);
}

void HackDevice::Show(const Adapter& adapter) {
  const std::uint8_t* shown = nullptr;
  if (adapter.mode == DisplayMode::Text) {
    RenderTextScreen(adapter.text, text_picture_);
    shown = text_picture_.data();
  } else {
    const GraphicsPage& page = ShownPage(adapter);
    if (page.size() != picture_.size()) return;  // no page yet: nothing to show
    shown = page.data();
  }
  // Where the shown page may be lit: outside these spans it is black.
  const DrawnSpans* lit = adapter.mode == DisplayMode::Graphics ? &adapter.drawn[adapter.show_page] : nullptr;
  if (!drawn_) {
    std::memcpy(picture_.data(), shown, picture_.size());
    drawn_ = true;
    image_current_ = false;
    DrawAll();
  } else if (shrinks_only_) {
    ShowShrunkChanges(shown, lit);
  } else {
    ShowScaledChanges(shown, lit);
  }
  last_lit_known_ = lit != nullptr;
  if (lit != nullptr) last_lit_ = *lit;
  if (changed_.empty()) return;
  // Areas a few pixels apart on the same rows go in one request: the image between them is up to date.
  JoinTargetAreas(changed_, kSendGap);
  for (const PixelRect& area : changed_) SendArea(area);
  changed_.clear();
  XFlush(display_);
}

void HackDevice::ShowScaledChanges(const std::uint8_t* shown, const DrawnSpans* lit) {
  // Only the runs of pixels that changed are scaled again; runs a few pixels
  // apart go together. Where neither the last picture nor this one was lit,
  // both are black: only the union of their drawn spans is compared.
  const bool spans = lit != nullptr && last_lit_known_;
  for (int y = 0; y < kScreenHeight; ++y) {
    const auto row = static_cast<std::size_t>(y);
    const int from = spans ? std::min(lit->left[row], last_lit_.left[row]) : 0;
    const int to = spans ? std::max(lit->right[row], last_lit_.right[row]) : kScreenWidth - 1;
    if (from > to) continue;
    const std::size_t offset = row * kScreenWidth;
    std::uint8_t* old_row = &picture_[offset];
    const std::uint8_t* new_row = shown + offset;
    for (int first = FirstDifference(old_row, new_row, from, to + 1); first <= to;) {
      int last = first;  // the last changed pixel of the run
      int next = FirstDifference(old_row, new_row, last + 1, to + 1);
      while (next <= to && next - last <= kJoinGap) {
        last = next;
        next = FirstDifference(old_row, new_row, last + 1, to + 1);
      }
      std::memcpy(old_row + first, new_row + first, static_cast<std::size_t>(last + 1 - first));
      const PixelRect area = ScaledArea(scale_, {first, y, last + 1 - first, 1});
      if (changed_.size() < changed_.capacity()) {
        changed_.push_back(area);
      } else {
        ScaleArea(area);  // a frame of many changes: the rest goes as it comes
        SendArea(area);
      }
      first = next;
    }
  }
  // Enlarged, a picture row covers several window rows; scaled down in one
  // direction only, neighbouring picture rows share window rows: each area once.
  JoinTargetAreas(changed_, 0);
  for (const PixelRect& area : changed_) ScaleArea(area);
}

void HackDevice::ShowShrunkChanges(const std::uint8_t* shown, const DrawnSpans* drawn) {
  // The whole picture shrunk again (a pass over mostly black words), then
  // only the window pixels that changed are converted and sent.
  // picture_ is not kept up to date here: an exposure sends the image, which is; a refit redraws from the next frame.
  ShrinkBrightest(scale_, shown, next_shrunk_, drawn);
  const int width = fit_.width;
  for (int y = 0; y < fit_.height; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const std::uint8_t* old_row = &shrunk_[offset];
    const std::uint8_t* new_row = &next_shrunk_[offset];
    for (int first = FirstDifference(old_row, new_row, 0, width); first < width;) {
      int last = first;
      int next = FirstDifference(old_row, new_row, last + 1, width);
      while (next < width && next - last <= kJoinGap) {
        last = next;
        next = FirstDifference(old_row, new_row, last + 1, width);
      }
      const PixelRect area{first, y, last + 1 - first, 1};
      if (changed_.size() < changed_.capacity()) {
        changed_.push_back(area);
      } else {
        std::copy(new_row + first, new_row + last + 1, shrunk_.begin() + static_cast<std::ptrdiff_t>(offset) + first);
        PutShrunk(area);  // a frame of many changes: the rest goes as it comes
        SendArea(area);
      }
      first = next;
    }
  }
  shrunk_.swap(next_shrunk_);
  for (const PixelRect& area : changed_) PutShrunk(area);
}

}  // namespace console
