#include "console/web/web_device.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/failure.h"
#include "console/palette.h"
#include "console/picture_scale.h"
#include "console/web/web_keys.h"

// The page's side of the device (web_device.js).
extern "C" {
int velmorandistrel_web_open();
// The page's size in CSS pixels and its device pixels a CSS pixel, and whether
// they changed (or the page was shown again) since last asked.
int velmorandistrel_web_take_layout(int* width, int* height, double* ratio);
int velmorandistrel_web_hidden();
void velmorandistrel_web_place(int x, int y, int width, int height, int canvas_width, int canvas_height);
int velmorandistrel_web_show(const std::uint32_t* rgba, int x, int y, int width, int height);
int velmorandistrel_web_next_key(char* key, int key_size, char* code, int code_size);
void velmorandistrel_web_sleep(double milliseconds);
double velmorandistrel_web_time_of_day();
void velmorandistrel_web_tone(int frequency, double seconds);
void velmorandistrel_web_stop_tone();
void velmorandistrel_web_close();
}

namespace console {

namespace {

// What velmorandistrel_web_next_key reports beside the modifier bits.
constexpr int kNoKeyWaiting = -1;
constexpr int kRepeatBit = 256;
constexpr int kReleaseBit = 512;
// A page behind another tab draws nothing, and a timed wait there lasts at
// least this long, as browsers hold back the timers of hidden pages: the show
// goes on, a frame a second, at almost no cost.
constexpr double kHiddenWaitMilliseconds = 1000;

// The page's canvas holds the picture at one of two sizes. Up to
// kMostScaledPixels device pixels, the canvas has the area's own size in
// device pixels and the core's scaler draws the picture into it (shrinking it
// brightest-wins, so no star is lost, or enlarging each picture pixel into a
// block of whole pixels), and the browser shows the canvas pixel for pixel: a
// browser drawing in software spends far more placing an enlarged canvas than
// copying one of its own size. Above that the canvas holds the 640x350
// picture as it is and the browser enlarges it sharply (nearest neighbour)
// onto the area, so the canvas's memory stays the same on the largest screens.
//
// The fit is made in CSS pixels, which is where a browser places the canvas
// exactly (a size between two CSS pixels it rounds); its device pixels follow.
constexpr long kMostScaledPixels = 2'000'000;  // 8 MB of canvas pixels, more than a full-HD screen's 4:3 area

struct CanvasLayout {
  PixelRect fit;  // in the page's CSS pixels
  bool scaled = false;
  int width = kScreenWidth;  // the canvas's
  int height = kScreenHeight;
  PictureScale scale;  // scaled: picture to canvas
};

CanvasLayout LayoutFor(int page_width, int page_height, double ratio) {
  CanvasLayout layout;
  layout.fit = FitPicture(page_width, page_height);
  const int device_width = static_cast<int>(std::lround(layout.fit.width * ratio));
  const int device_height = static_cast<int>(std::lround(layout.fit.height * ratio));
  const long device_pixels = static_cast<long>(device_width) * device_height;
  // Below 640x350 the browser would drop lines, and so stars: the core always shrinks it.
  layout.scaled = device_width < kScreenWidth || device_height < kScreenHeight || device_pixels <= kMostScaledPixels;
  if (layout.scaled) {
    layout.width = std::max(device_width, 1);
    layout.height = std::max(device_height, 1);
    layout.scale = MakePictureScale(layout.width, layout.height, ScaleEdges::Nearest);
  }
  return layout;
}

class WebDevice final : public Device {
 public:
  ~WebDevice() override { Close(); }

  void Open() override;
  void Show(const ShownPicture& picture) override;
  double MonotonicSeconds() override { return emscripten_get_now() / 1000.0; }
  double TimeOfDaySeconds() override { return velmorandistrel_web_time_of_day(); }
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  void StartTone(int frequency, double seconds) override;
  void StopTone() override;
  void Close() noexcept override;

 private:
  // Fits the canvas to the page when the page's size changed or it was shown again; then draws it all.
  void FollowLayout();
  void DrawAll();
  void DrawChanges(const ShownPicture& picture);
  // The canvas's pixels `area` made from the picture, in the canvas's own colours.
  void Convert(PixelRect area);
  void Send(PixelRect area);
  void TakeKeys(std::vector<InputEvent>& events);

  bool open_ = false;
  bool closed_ = false;
  CanvasLayout layout_;
  const ShownPicture* shown_ = nullptr;  // the console's, valid until its next show
  std::vector<std::uint8_t> scaled_;     // scaled: the canvas as palette indices
  std::vector<std::uint32_t> rgba_;      // the canvas's pixels, bytes red, green, blue, alpha
  std::array<std::uint32_t, 16> colours_{};
  WebAltTap alt_tap_;  // a lone Alt counts on its release
};

void WebDevice::Open() {
  if (open_) return;
  if (velmorandistrel_web_open() == 0) throw RunTimeFailure("the page has no canvas to draw on");
  open_ = true;
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    const Rgb colour = kPalette[i];
    colours_[i] = 0xFF000000U | static_cast<std::uint32_t>(colour.b) << 16 | static_cast<std::uint32_t>(colour.g) << 8 |
                  colour.r;  // little-endian: R, G, B, A in memory
  }
  FollowLayout();
}

void WebDevice::FollowLayout() {
  int width = 0;
  int height = 0;
  double ratio = 1;
  if (velmorandistrel_web_take_layout(&width, &height, &ratio) == 0) return;
  layout_ = LayoutFor(width, height, ratio > 0 ? ratio : 1);
  const PixelRect& fit = layout_.fit;
  velmorandistrel_web_place(fit.x, fit.y, fit.width, fit.height, layout_.width, layout_.height);
  // Everything a frame needs is made here, so showing one allocates nothing.
  const std::size_t pixels = static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.height);
  if (rgba_.size() != pixels) {  // the old size's buffers go first, so the memory never holds both
    rgba_.clear();
    rgba_.shrink_to_fit();
    scaled_.clear();
    scaled_.shrink_to_fit();
  }
  rgba_.assign(pixels, colours_[0]);
  scaled_.assign(layout_.scaled ? pixels : 0, 0);
  DrawAll();
}

void WebDevice::Convert(PixelRect area) {
  const std::uint8_t* from = layout_.scaled ? scaled_.data() : shown_->pixels.data();
  for (int y = area.y; y < area.y + area.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(layout_.width);
    for (std::size_t i = at + area.x; i < at + area.x + area.width; ++i) rgba_[i] = colours_[from[i] & 15U];
  }
}

void WebDevice::Send(PixelRect area) {
  if (area.width <= 0 || area.height <= 0) return;
  if (velmorandistrel_web_show(rgba_.data(), area.x, area.y, area.width, area.height) == 0) {
    throw RunTimeFailure("the page cannot show the picture");
  }
}

void WebDevice::DrawAll() {
  if (shown_ == nullptr || velmorandistrel_web_hidden() != 0) return;
  const PixelRect whole{0, 0, layout_.width, layout_.height};
  if (layout_.scaled) ScalePicture(layout_.scale, shown_->pixels, whole, scaled_);
  Convert(whole);
  Send(whole);
}

void WebDevice::DrawChanges(const ShownPicture& picture) {
  // One upload a frame: the rectangle around all that changed.
  PixelRect sent;
  for (const PixelRun& run : picture.changed) {
    PixelRect area{run.first, run.y, run.last + 1 - run.first, 1};
    if (layout_.scaled) {
      area = ScaledArea(layout_.scale, area);
      ScalePicture(layout_.scale, picture.pixels, area, scaled_);
    }
    Convert(area);
    sent = AreaAround(sent, area);
  }
  Send(sent);
}

void WebDevice::Show(const ShownPicture& picture) {
  if (!open_) return;
  shown_ = &picture;
  // A page behind another tab draws nothing; it draws the picture of the moment when shown again.
  if (velmorandistrel_web_hidden() != 0) return;
  DrawChanges(picture);
}

void WebDevice::TakeKeys(std::vector<InputEvent>& events) {
  // Longer than any key name or character the browser reports.
  std::array<char, 64> key{};
  std::array<char, 64> code{};
  for (;;) {
    const int state = velmorandistrel_web_next_key(key.data(), static_cast<int>(key.size()), code.data(),
                                                   static_cast<int>(code.size()));
    if (state == kNoKeyWaiting) return;
    const bool down = (state & kReleaseBit) == 0;
    const unsigned modifiers = static_cast<unsigned>(state) & 0xFFU;
    const std::optional<InputEvent> event =
        TakeWebKey(alt_tap_, down, key.data(), code.data(), modifiers, (state & kRepeatBit) != 0);
    if (event) events.push_back(*event);
  }
}

void WebDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  const std::size_t before = events.size();
  FollowLayout();
  TakeKeys(events);
  while (events.size() == before) {
    double milliseconds = -1;  // no deadline: until a key
    if (!std::isinf(deadline) || deadline < 0) {
      const double remaining = deadline - MonotonicSeconds();
      if (!(remaining > 0)) return;
      // Rounded up, so a wait never ends just short of its deadline and spins.
      milliseconds = std::ceil(std::min(remaining, 86400.0) * 1000.0);
      if (velmorandistrel_web_hidden() != 0) milliseconds = std::max(milliseconds, kHiddenWaitMilliseconds);
    }
    velmorandistrel_web_sleep(milliseconds);  // a new page size or a shown page wakes it too
    FollowLayout();
    TakeKeys(events);
  }
}

void WebDevice::StartTone(int frequency, double seconds) {
  if (!open_ || frequency <= 0 || !(seconds > 0)) return;
  velmorandistrel_web_tone(frequency, std::min(seconds, 60.0));
}

void WebDevice::StopTone() {
  if (open_) velmorandistrel_web_stop_tone();
}

void WebDevice::Close() noexcept {
  if (closed_) return;
  closed_ = true;
  if (open_) {
    // The program ends on a cleared text screen, all black, which the page keeps showing.
    std::fill(rgba_.begin(), rgba_.end(), colours_[0]);
    velmorandistrel_web_show(rgba_.data(), 0, 0, layout_.width, layout_.height);  // failing here leaves nothing undone
  }
  open_ = false;
  shown_ = nullptr;
  velmorandistrel_web_close();  // also tells the page the show has ended
}

}  // namespace

std::unique_ptr<Device> MakeWebDevice() { return std::make_unique<WebDevice>(); }

}  // namespace console
