#include "console/hack/hack_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "console/failure.h"
#include "console/picture.h"
#include "console/system_clock.h"
#include "console/hack/stop_on_signal.h"
#include "console/hack/hack_picture.h"

// Last: Xlib's headers define macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace console {

namespace {

// Set from Xlib's error handler; one device a process.
volatile std::sig_atomic_t window_gone = 0;

// Xlib's own handlers print and exit; a hack says nothing. A request that
// finds the window gone means the daemon took it away: the run ends.
int OnXError(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) window_gone = 1;
  return 0;
}

// The display itself went away: nothing is left to draw on or to give back.
int OnConnectionLost(Display*) { _exit(0); }

// A frame's changed areas kept for joining; a frame with more sends the rest as they come.
constexpr std::size_t kMostAreas = 2048;
// Window pixels between two areas on the same rows below which one request is cheaper than two.
constexpr int kSendGap = 24;
// Unchanged pixels between two changed ones that still join them into one run.
constexpr int kJoinGap = 8;

class HackDevice final : public Device {
 public:
  explicit HackDevice(std::uint64_t window) : asked_window_(window) {}
  HackDevice(const HackDevice&) = delete;
  HackDevice& operator=(const HackDevice&) = delete;
  ~HackDevice() override { Close(); }

  void Open() override;
  bool CanShowGraphics() override { return true; }
  void Show(const Adapter& adapter) override;
  double MonotonicSeconds() override;
  double TimeOfDaySeconds() override;
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  void StartTone(int, double) override {}  // a screensaver never beeps
  void StopTone() override {}
  void Close() noexcept override;

 private:
  void OpenWindow();
  // A new window size: the picture's place and scale, an image of its size.
  void Refit(int width, int height);
  // Black around the picture, the whole picture.
  void DrawAll();
  // Target pixels `area` of the picture (picture-area coordinates) scaled into the image.
  void ScaleArea(PixelRect area);
  // The image's pixels `area` sent to the window.
  void SendArea(PixelRect area);
  // Window pixels `area` of the shrunk picture into the image.
  void PutShrunk(PixelRect area);
  // What changed since the last frame, scaled again into the image; the areas in changed_.
  void ShowScaledChanges(const std::uint8_t* shown, const DrawnSpans* lit);
  void ShowShrunkChanges(const std::uint8_t* shown, const DrawnSpans* drawn);
  void HandleEvent(const XEvent& event);
  void HandleQueuedEvents();

  std::uint64_t asked_window_;
  ::Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  PixelLayout layout_{};
  int width_ = 0;
  int height_ = 0;
  PixelRect fit_{};
  PictureScale scale_{};
  XImage* image_ = nullptr;
  std::vector<Rgb> scaled_;         // the picture at the window's scale
  std::vector<PixelRect> changed_;  // this frame's window areas, room for kMostAreas
  // Scaled down (the preview): the picture as shown and as it is now, palette indices at the window's scale.
  // The drawn spans of the picture last shown, when it was a graphics page.
  DrawnSpans last_lit_{};
  bool last_lit_known_ = false;
  bool shrinks_only_ = false;
  bool direct_pixels_ = false;
  std::vector<std::uint8_t> shrunk_;
  std::vector<std::uint8_t> next_shrunk_;
  std::array<std::uint32_t, 16> palette_pixels_{};
  std::vector<std::uint8_t> picture_;       // what the window shows, palette indices
  std::vector<std::uint8_t> text_picture_;  // a text screen drawn through the font
  bool drawn_ = false;                      // a picture was drawn since the window was fitted
  bool image_current_ = false;              // image_ holds the whole picture as the window shows it
  StopSignals stop_signals_;
};

void HackDevice::Open() {
  if (display_ != nullptr) return;  // the factory opens it early to see that it starts
  stop_signals_.Take();
  try {
    OpenWindow();
  } catch (...) {
    Close();
    throw;
  }
}

void HackDevice::OpenWindow() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    const char* name = std::getenv("DISPLAY");
    throw RunTimeFailure(std::string("cannot reach the X display ") +
                         (name != nullptr ? name : "(DISPLAY is not set)"));
  }
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnConnectionLost);
  window_ = asked_window_ != 0 ? static_cast<Window>(asked_window_) : DefaultRootWindow(display_);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window_, &attributes) == 0 || window_gone != 0) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window_));
    throw RunTimeFailure(std::string("there is no X window ") + id);
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  if (visual_->c_class != TrueColor) throw RunTimeFailure("the window's colours are not true colour");
  layout_ = PixelLayoutFor(visual_->red_mask, visual_->green_mask, visual_->blue_mask);
  for (std::size_t i = 0; i < palette_pixels_.size(); ++i) palette_pixels_[i] = PixelFor(layout_, kPalette[i]);
  // Only what the window does, never its input: the daemon owns keyboard and mouse.
  XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XSetForeground(display_, gc_, PixelFor(layout_, {0, 0, 0}));
  picture_.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
  text_picture_.assign(picture_.size(), 0);
  changed_.reserve(kMostAreas);
  Refit(attributes.width, attributes.height);
  XPending(display_);  // what came with the replies above, into Xlib's queue
}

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

double HackDevice::MonotonicSeconds() { return SystemMonotonicSeconds(); }

double HackDevice::TimeOfDaySeconds() { return SystemTimeOfDaySeconds(); }

void HackDevice::HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ConfigureNotify:
      if (event.xconfigure.window != window_) break;
      if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
        // Shrinking, the device keeps only the shrunk picture: black until the next frame, drawn whole.
        const bool picture_kept = !shrinks_only_;
        Refit(event.xconfigure.width, event.xconfigure.height);
        if (picture_kept) {
          DrawAll();
        } else {
          drawn_ = false;
          XFillRectangle(display_, window_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
          XFlush(display_);
        }
      }
      break;
    case Expose:
      if (event.xexpose.count == 0 && drawn_) DrawAll();
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) window_gone = 1;
      break;
    default: break;
  }
}

void HackDevice::HandleQueuedEvents() {
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    HandleEvent(event);
  }
}

void HackDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  // The connection is read only when the kernel says something came: asking
  // Xlib to look for events costs several reads a call, and a frame waits three times.
  while (true) {
    HandleQueuedEvents();
    if (StopSignals::Arrived() || window_gone != 0) {
      events.push_back(InputEvent::CloseRequest());
      return;
    }
    // Past the deadline (a poll for keys): what the socket holds is read at the next wait, a frame later.
    const double remaining = deadline - MonotonicSeconds();
    if (!(remaining > 0)) return;
    pollfd display{ConnectionNumber(display_), POLLIN, 0};
    timespec timeout{};
    const bool forever = std::isinf(remaining);
    if (!forever) {
      const double capped = std::min(remaining, 86400.0);
      timeout.tv_sec = static_cast<time_t>(capped);
      timeout.tv_nsec = static_cast<long>((capped - static_cast<double>(timeout.tv_sec)) * 1e9);
    }
    // The ending signals get through only here; one that came earlier is delivered at once.
    const int ready = ppoll(&display, 1, forever ? nullptr : &timeout, stop_signals_.wait_mask());
    if (ready > 0) XEventsQueued(display_, QueuedAfterReading);
  }
}

void HackDevice::Close() noexcept {
  if (image_ != nullptr) XDestroyImage(image_);
  image_ = nullptr;
  if (gc_ != nullptr) XFreeGC(display_, gc_);
  gc_ = nullptr;
  if (display_ != nullptr) XCloseDisplay(display_);  // the window stays as it is: it is not ours
  display_ = nullptr;
  width_ = height_ = 0;
  drawn_ = false;
  stop_signals_.GiveBack();
}

}  // namespace

std::unique_ptr<Device> MakeHackDeviceFor(std::uint64_t window) {
  return std::make_unique<HackDevice>(window);
}

}  // namespace console

#if VELMORANDISTREL_HACK_MODULE_ENTRY
// The module's one export, found by name (console::kHackModuleEntry).
extern "C" [[gnu::visibility("default")]] console::Device* velmorandistrel_make_hack_device(
    std::uint64_t window) {
  static_assert(
      std::is_same_v<decltype(&velmorandistrel_make_hack_device), console::MakeHackDeviceFunction>);
  return console::MakeHackDeviceFor(window).release();
}
#endif
