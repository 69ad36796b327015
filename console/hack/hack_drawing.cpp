#include <algorithm>
#include <bit>
#include <cstdlib>
#include <span>

#include "console/failure.h"
#include "console/hack/changed_areas.h"
#include "console/hack/hack_window.h"
#include "console/shown_picture.h"

namespace console {

void HackDevice::Refit(int width, int height) {
  if (width == width_ && height == height_ && band_ != nullptr) return;
  width_ = width;
  height_ = height;
  fit_ = FitPicture(width, height);
  scale_ = MakePictureScale(fit_.width, fit_.height);
  shrinks_only_ = ShrinksOnly(scale_);
  merge_slack_ = MergeSlack(scale_, kXRequestSlack);
  drawn_ = false;
  FreeBand();
  if (fit_.width <= 0 || fit_.height <= 0) return;
  const int rows = std::min(kBandRows, fit_.height);
  MakeSocketBand(fit_.width, rows);
  if (!MakeSharedBands(fit_.width, rows)) {
    FreeSharedMemory();
    shares_memory_ = false;
  }
  // 32-bit pixels in this machine's byte order are written as words; anything else through Xlib. The
  // shared band's pixels are laid out as the socket's.
  direct_pixels_ = band_->bits_per_pixel == 32 &&
                   band_->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  const auto byte_channel = [](int shift, int bits) { return bits == 8 && shift % 8 == 0; };
  scales_into_pixels_ = direct_pixels_ && EnlargesOnly(scale_) && byte_channel(layout_.red_shift, layout_.red_bits) &&
                        byte_channel(layout_.green_shift, layout_.green_bits) &&
                        byte_channel(layout_.blue_shift, layout_.blue_bits);
  const std::size_t pixels = static_cast<std::size_t>(fit_.width) * static_cast<std::size_t>(rows);
  band_colours_.assign(shrinks_only_ || scales_into_pixels_ ? 0 : pixels, Rgb{0, 0, 0});
  band_indices_.assign(shrinks_only_ ? pixels : 0, 0);
}

void HackDevice::MakeSocketBand(int width, int rows) {
  band_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                       static_cast<unsigned>(width), static_cast<unsigned>(rows), 32, 0);
  if (band_ == nullptr) throw RunTimeFailure("cannot make an image of the window's width");
  band_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(band_->bytes_per_line), rows));
  if (band_->data == nullptr) throw RunTimeFailure("no memory for an image of the window's width");
}

void HackDevice::FreeBand() noexcept {
  if (band_ != nullptr) XDestroyImage(band_);  // frees its pixels too
  band_ = nullptr;
}

void HackDevice::FillBand(XImage& image, PixelRect band) {
  if (scales_into_pixels_) {
    ScaleIntoWords(scale_, shown_->pixels, band,
                   {reinterpret_cast<std::uint32_t*>(image.data), static_cast<std::size_t>(image.bytes_per_line) / 4,
                    band.x, band.y},
                   palette_pixels_, band_lines_);
    return;
  }
  const auto width = static_cast<std::size_t>(band.width);
  if (shrinks_only_) {
    ScalePicture(scale_, shown_->pixels, band, band_indices_, ScaledInto::Area);
  } else {
    ScalePicture(scale_, shown_->pixels, band, band_colours_, ScaledInto::Area);
  }
  for (int y = 0; y < band.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    if (direct_pixels_) {
      auto* out = reinterpret_cast<std::uint32_t*>(image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line);
      if (shrinks_only_) {
        for (std::size_t x = 0; x < width; ++x) out[x] = palette_pixels_[band_indices_[row + x] & 15U];
      } else {
        for (std::size_t x = 0; x < width; ++x) out[x] = PixelFor(pixel_tables_, band_colours_[row + x]);
      }
      continue;
    }
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t pixel = shrinks_only_ ? palette_pixels_[band_indices_[row + x] & 15U]
                                                : PixelFor(pixel_tables_, band_colours_[row + x]);
      XPutPixel(&image, static_cast<int>(x), y, pixel);
    }
  }
}

void HackDevice::PutAreas(std::span<const PixelRect> areas) {
  if (band_ == nullptr || shown_ == nullptr) return;
  for (const PixelRect& area : areas) {
    for (int y = area.y; y < area.y + area.height; y += kBandRows) {
      const PixelRect band{area.x, y, area.width, std::min(kBandRows, area.y + area.height - y)};
      if (band.width <= 0 || band.height <= 0) continue;
      if (shares_memory_ && SharedBandBytes(band) >= kSharedPutBytes) {
        if (!PutSharedBand(band)) {
          drawn_ = false;  // drawn anew at the next show
          return;
        }
        continue;
      }
      FillBand(*band_, band);
      XPutImage(display_, window_, gc_, band_, 0, 0, fit_.x + band.x, fit_.y + band.y,
                static_cast<unsigned>(band.width), static_cast<unsigned>(band.height));
    }
  }
}

void HackDevice::DrawAll() {
  const auto fill = [this](int x, int y, int width, int height) {
    if (width > 0 && height > 0) {
      XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
  };
  drawn_ = true;  // unless a put fails on the way
  // A picture with nothing lit (the first page shown) is one fill, so drawing starts at once even on a large screen.
  if (shown_ == nullptr || shown_->lit->top > shown_->lit->bottom) {
    fill(0, 0, width_, height_);
  } else {
    // Black around the picture: the left and right bands, then above and below.
    fill(0, 0, fit_.x, height_);
    fill(fit_.x + fit_.width, 0, width_ - fit_.x - fit_.width, height_);
    fill(fit_.x, 0, fit_.width, fit_.y);
    fill(fit_.x, fit_.y + fit_.height, fit_.width, height_ - fit_.y - fit_.height);
    const PixelRect whole{0, 0, fit_.width, fit_.height};
    PutAreas({&whole, 1});
  }
  // Events Xlib read while this long write waited on the server are queued now, not on the socket.
  XPending(display_);
}

void HackDevice::Show(const ShownPicture& picture) {
  shown_ = &picture;
  if (shares_memory_ && SharedMemoryFailed()) GiveUpSharedMemory();
  if (band_ == nullptr) return;
  if (!drawn_) {
    DrawAll();
    return;
  }
  if (!ScaledChangedAreas(scale_, picture.changed, kMostAreas, changed_)) {  // a mostly new picture
    DrawAll();
    return;
  }
  FillDarkAreas();
  // Enlarged, a picture row covers several window rows, and a star's old and
  // new places lie a few rows apart; shrunk, neighbouring picture rows share
  // window rows: each area once, and areas close together in one request
  // wherever the few more pixels cost less than another request.
  MergeNearbyAreas(changed_, merge_slack_);
  PutAreas(changed_);
  XFlush(display_);
}

void HackDevice::FillDarkAreas() {
  // Areas that scale to black (a star's old place) are filled, all in one
  // request, and taken out of those to scale and send; any that a lit area
  // overlaps is drawn over by its put, which comes after.
  dark_.clear();
  std::size_t lit = 0;
  for (const PixelRect& area : changed_) {
    if (!ReadsOnlyBlack(scale_, shown_->pixels, area)) {
      changed_[lit++] = area;
      continue;
    }
    dark_.push_back({static_cast<short>(fit_.x + area.x), static_cast<short>(fit_.y + area.y),
                     static_cast<unsigned short>(area.width), static_cast<unsigned short>(area.height)});
  }
  changed_.resize(lit);
  if (!dark_.empty()) XFillRectangles(display_, window_, gc_, dark_.data(), static_cast<int>(dark_.size()));
}

}  // namespace console
