/*
 * Draws the picture, centred at 4:3, in an X window that belongs to another program, and asks for
 * none of that window's input. Open holds back the ending signals and connects; Show then compares
 * each new picture with the one kept in picture_ and sends only what differs. X events are handled
 * only in Wait, which refits and redraws after a size change and reports an ending signal or a
 * lost window as a close request. Show and Wait need an Open that succeeded, and Close undoes it,
 * signals included.
 */
#include "console/window/foreign_window_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "console/failure.h"
#include "console/picture.h"

// Last: Xlib's headers define macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace console {

// The height comes from the width, then the width from that height, both rounded to the nearest
// pixel and capped by the area. For 1920x1080 the height is min(1080, 1440) = 1080 and the width
// 4321 / 3 = 1440, placed at x = 240. The long long factors keep the products from overflowing.
PixelRect FitFourByThree(int area_width, int area_height) {
  if (area_width <= 0 || area_height <= 0) return {};
  const int height = std::min(area_height, static_cast<int>((area_width * 3LL + 2) / 4));
  const int width = std::min(area_width, static_cast<int>((height * 4LL + 1) / 3));
  return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

// The lowest set bit of a mask is the channel's shift and the number of set bits its depth: 0xF800
// gives shift 11 and 5 bits. An empty mask gets shift 0, since countr_zero would return the full
// width of the type. The cap of 8 keeps the shift in PixelFor from going negative.
PixelLayout PixelLayoutFor(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask) {
  const auto shift = [](unsigned long mask) { return mask == 0 ? 0 : std::countr_zero(mask); };
  const auto bits = [](unsigned long mask) { return std::min(8, std::popcount(mask)); };
  return {shift(red_mask), shift(green_mask), shift(blue_mask), bits(red_mask), bits(green_mask), bits(blue_mask)};
}

// Each channel keeps its top bits. With 5 red bits at shift 11, red 0xAA becomes 0xAA >> 3 = 21,
// then 21 << 11 = 0xA800. A channel with no bits comes out as 0.
std::uint32_t PixelFor(const PixelLayout& layout, Rgb colour) {
  const auto channel = [](std::uint8_t value, int shift, int bits) {
    return static_cast<std::uint32_t>(value >> (8 - bits)) << shift;
  };
  return channel(colour.r, layout.red_shift, layout.red_bits) | channel(colour.g, layout.green_shift, layout.green_bits) |
         channel(colour.b, layout.blue_shift, layout.blue_bits);
}

namespace {

// Set from signal handlers and Xlib's error handler; one device a process.
volatile std::sig_atomic_t ending_signal = 0;
// Set by OnXError or a DestroyNotify; OpenWindow and Wait look at it.
volatile std::sig_atomic_t window_gone = 0;

// Only a flag is set, as little else is allowed in a signal handler; Wait acts on it once ppoll
// returns.
void OnEndingSignal(int) { ending_signal = 1; }

// Xlib's own handlers print and exit; a hack says nothing. A request that
// finds the window gone means the daemon took it away: the run ends.
int OnXError(Display*, XErrorEvent* error) {
  // X errors arrive after the request that caused them, so drawing calls cannot report them and
  // Wait checks the flag instead. Other errors are dropped.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) window_gone = 1;
  return 0;
}

// The display itself went away: nothing is left to draw on or to give back.
int OnConnectionLost(Display*) { _exit(0); }

// actions_before_ is indexed in this order.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT};

// Owns the display connection, the graphics context, the image and the changed signal state, hence
// no copying. The window itself is only borrowed.
class ForeignWindowDevice final : public Device {
 public:
  // Nothing is contacted here; a bad window shows up in Open.
  explicit ForeignWindowDevice(std::uint64_t window) : asked_window_(window) {}
  ForeignWindowDevice(const ForeignWindowDevice&) = delete;
  ForeignWindowDevice& operator=(const ForeignWindowDevice&) = delete;
  ~ForeignWindowDevice() override { Close(); }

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
  void TakeEndingSignals();
  void GiveBackSignals() noexcept;
  void OpenWindow();
  // A new window size: the picture's place and scale, an image of its size.
  void Refit(int width, int height);
  // Black around the picture, the whole picture.
  void DrawAll();
  // Target pixels `area` of the picture (picture-area coordinates) scaled and sent.
  void PutArea(PixelRect area);
  void HandleEvent(const XEvent& event);

  // 0 stands for the default root window.
  std::uint64_t asked_window_;
  ::Display* display_ = nullptr;
  Window window_ = 0;
  // Its foreground stays black, for the bands around the picture.
  GC gc_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  PixelLayout layout_{};
  // The window's size at the last Refit, not the picture's.
  int width_ = 0;
  int height_ = 0;
  // Where the picture lies within the window.
  PixelRect fit_{};
  PictureScale scale_{};
  // Null before Open and while the window has no area to draw on; owns its pixel memory.
  XImage* image_ = nullptr;
  std::vector<Rgb> scaled_;                 // the picture at the window's scale
  std::vector<std::uint8_t> picture_;       // what the window shows, palette indices
  std::vector<std::uint8_t> text_picture_;  // a text screen drawn through the font
  bool drawn_ = false;                      // picture_ holds a shown picture
  bool signals_taken_ = false;
  sigset_t mask_before_{};
  // Needs to be handed to ppoll itself, so that unblocking and sleeping are one step.
  sigset_t wait_mask_{};  // the mask during a wait: the ending signals let through
  struct sigaction actions_before_[std::size(kEndingSignals)]{};
};

void ForeignWindowDevice::TakeEndingSignals() {
  // Blocked except while waiting, so one that arrives mid-frame ends the next wait at once.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : kEndingSignals) sigaddset(&ending, signal);
  // Blocking comes before the handlers are installed, and the same call saves the old mask.
  sigprocmask(SIG_BLOCK, &ending, &mask_before_);
  wait_mask_ = mask_before_;
  // Removed even if the program was started with them blocked, or a wait could not be ended by
  // them.
  for (int signal : kEndingSignals) sigdelset(&wait_mask_, signal);
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &action, &actions_before_[i]);
  }
  // Tells GiveBackSignals that there is something to restore.
  signals_taken_ = true;
}

void ForeignWindowDevice::GiveBackSignals() noexcept {
  if (!signals_taken_) return;
  // The old actions go back before the mask, so a signal still pending meets the program's own
  // action when it is unblocked.
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &actions_before_[i], nullptr);
  }
  sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
  signals_taken_ = false;
}

void ForeignWindowDevice::Open() {
  if (display_ != nullptr) return;  // the factory opens it early to see that it starts
  TakeEndingSignals();
  try {
    OpenWindow();
  } catch (...) {
    // Close copes with a half-finished OpenWindow, and restores the signals even when no display
    // was reached.
    Close();
    throw;
  }
}

void ForeignWindowDevice::OpenWindow() {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    const char* name = std::getenv("DISPLAY");
    throw RunTimeFailure(std::string("cannot reach the X display ") + (name != nullptr ? name : "(DISPLAY is not set)"));
  }
  // Must be in place before the first request that names the window, or a wrong id would end the
  // program inside Xlib.
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnConnectionLost);
  window_ = asked_window_ != 0 ? static_cast<Window>(asked_window_) : DefaultRootWindow(display_);
  XWindowAttributes attributes{};
  // A failed request returns 0, and OnXError may have set the flag by then.
  if (XGetWindowAttributes(display_, window_, &attributes) == 0 || window_gone != 0) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window_));
    throw RunTimeFailure(std::string("there is no X window ") + id);
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  // PixelFor builds pixels from channel masks, which works only where a pixel holds its colour
  // directly.
  if (visual_->c_class != TrueColor) throw RunTimeFailure("the window's colours are not true colour");
  layout_ = PixelLayoutFor(visual_->red_mask, visual_->green_mask, visual_->blue_mask);
  // Only what the window does, never its input: the daemon owns keyboard and mouse.
  XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XSetForeground(display_, gc_, PixelFor(layout_, {0, 0, 0}));
  // Show also measures a graphics page against this size.
  picture_.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
  text_picture_.assign(picture_.size(), 0);
  // The present size has to be taken from the attributes, as ConfigureNotify reports only later
  // changes.
  Refit(attributes.width, attributes.height);
}

void ForeignWindowDevice::Refit(int width, int height) {
  // A missing image forces the work even when the size is unchanged.
  if (width == width_ && height == height_ && image_ != nullptr) return;
  width_ = width;
  height_ = height;
  fit_ = FitFourByThree(width, height);
  scale_ = MakePictureScale(fit_.width, fit_.height);
  scaled_.assign(static_cast<std::size_t>(std::max(fit_.width, 0)) * static_cast<std::size_t>(std::max(fit_.height, 0)),
                 Rgb{0, 0, 0});
  if (image_ != nullptr) XDestroyImage(image_);  // frees its pixels too
  image_ = nullptr;
  // With image_ null, PutArea does nothing until a later size has room.
  if (fit_.width <= 0 || fit_.height <= 0) return;
  // Made without pixels first, so that Xlib works out bytes_per_line, which the allocation below
  // needs.
  image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                        static_cast<unsigned>(fit_.width), static_cast<unsigned>(fit_.height), 32, 0);
  if (image_ == nullptr) throw RunTimeFailure("cannot make an image of the window's size");
  // From the C allocator, because XDestroyImage frees it.
  image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line),
                                                static_cast<std::size_t>(fit_.height)));
  if (image_->data == nullptr) throw RunTimeFailure("no memory for an image of the window's size");
}

// Reads from picture_, so the new pixels must be copied there before the call. Scaled colours and
// image pixels both sit at their place in the whole picture, not relative to the area.
void ForeignWindowDevice::PutArea(PixelRect area) {
  if (image_ == nullptr || area.width <= 0 || area.height <= 0) return;
  ScalePicture(scale_, std::span<const std::uint8_t>(picture_), area, scaled_);
  // Whole words can be stored only if a pixel is 32 bits and the image has this machine's byte
  // order; otherwise XPutPixel arranges the bytes, more slowly.
  const bool direct = image_->bits_per_pixel == 32 && image_->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
  for (int y = area.y; y < area.y + area.height; ++y) {
    const Rgb* from = &scaled_[static_cast<std::size_t>(y) * static_cast<std::size_t>(fit_.width)];
    if (direct) {
      auto* to = reinterpret_cast<std::uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
      for (int x = area.x; x < area.x + area.width; ++x) to[x] = PixelFor(layout_, from[x]);
    } else {
      for (int x = area.x; x < area.x + area.width; ++x) XPutPixel(image_, x, y, PixelFor(layout_, from[x]));
    }
  }
  // The source position is within the picture, the target within the window: with the picture
  // placed at x = 240, its column 10 lands on 250.
  XPutImage(display_, window_, gc_, image_, area.x, area.y, fit_.x + area.x, fit_.y + area.y,
            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
}

void ForeignWindowDevice::DrawAll() {
  // Black around the picture: the left and right bands, then above and below.
  const auto fill = [this](int x, int y, int width, int height) {
    // The sizes become unsigned, so a negative one would turn into a huge band.
    if (width > 0 && height > 0) {
      XFillRectangle(display_, window_, gc_, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
  };
  // The side bands take the full height and the other two only the picture's width, so no band
  // overlaps another.
  fill(0, 0, fit_.x, height_);
  fill(fit_.x + fit_.width, 0, width_ - fit_.x - fit_.width, height_);
  fill(fit_.x, 0, fit_.width, fit_.y);
  fill(fit_.x, fit_.y + fit_.height, fit_.width, height_ - fit_.y - fit_.height);
  PutArea({0, 0, fit_.width, fit_.height});
  // Xlib buffers requests; without this the drawing could sit there unseen.
  XFlush(display_);
}

void ForeignWindowDevice::Show(const Adapter& adapter) {
  const std::uint8_t* shown = nullptr;
  if (adapter.mode == DisplayMode::Text) {
    RenderTextScreen(adapter.text, text_picture_);
    shown = text_picture_.data();
  } else {
    const GraphicsPage& page = ShownPage(adapter);
    if (page.size() != picture_.size()) return;  // no page yet: nothing to show
    shown = page.data();
  }
  // Until the first picture is drawn, picture_ does not tell what the window shows, so comparing
  // would leave parts undrawn.
  if (!drawn_) {
    std::memcpy(picture_.data(), shown, picture_.size());
    drawn_ = true;
    DrawAll();
    return;
  }
  // Only the runs of pixels that changed are scaled again and sent; runs a
  // few pixels apart go together.
  constexpr int kJoinGap = 8;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * kScreenWidth;
    std::uint8_t* old_row = &picture_[offset];
    const std::uint8_t* new_row = shown + offset;
    // An unchanged row costs one comparison.
    if (std::memcmp(old_row, new_row, kScreenWidth) == 0) continue;
    int x = 0;
    while (x < kScreenWidth) {
      while (x < kScreenWidth && old_row[x] == new_row[x]) ++x;
      if (x == kScreenWidth) break;
      const int first = x;
      int last = x;
      // The run goes on while the last change is at most 8 pixels back. Changes at 10 and 15
      // become one run of 6 pixels; after a lone change at 10, the loop stops at 19 and sends one
      // pixel.
      for (; x < kScreenWidth && x - last <= kJoinGap; ++x) {
        if (old_row[x] != new_row[x]) last = x;
      }
      // PutArea scales from picture_, so the copy comes first.
      std::memcpy(old_row + first, new_row + first, static_cast<std::size_t>(last + 1 - first));
      PutArea(ScaledArea(scale_, {first, y, last + 1 - first, 1}));
      // The search resumes after the run's last change, not where the loop stopped.
      x = last + 1;
    }
  }
  XFlush(display_);
}

// The clock's start is arbitrary, so Wait's deadlines must be built from this same value.
double ForeignWindowDevice::MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds since local midnight: a quarter second past 13:30:15 gives 48615.25.
double ForeignWindowDevice::TimeOfDaySeconds() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t whole = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&whole, &local);
  const double fraction = std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole)).count();
  // The clamp keeps the fraction inside the second even if the conversion to time_t rounded up.
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + std::clamp(fraction, 0.0, 0.999999);
}

void ForeignWindowDevice::HandleEvent(const XEvent& event) {
  switch (event.type) {
    case ConfigureNotify:
      if (event.xconfigure.window != window_) break;
      // A window that only moved sends this event too and needs no redraw.
      if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
        Refit(event.xconfigure.width, event.xconfigure.height);
        DrawAll();
      }
      break;
    case Expose:
      // count is the number of Expose events still to follow, so a burst of them causes one
      // redraw, at its last.
      if (event.xexpose.count == 0) DrawAll();
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) window_gone = 1;
      break;
    default:
      break;
  }
}

// Returns at the deadline or with a CloseRequest, the only event it ever adds. X events are
// handled at least once, even when the deadline has already passed.
void ForeignWindowDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  while (true) {
    // Emptied before sleeping, because events Xlib has already read into its queue no longer make
    // the socket readable.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      HandleEvent(event);
    }
    // Checked after the queue is empty, so a DestroyNotify just handled counts. The signals are
    // blocked here, so none can slip in between this check and the sleep.
    if (ending_signal != 0 || window_gone != 0) {
      events.push_back(InputEvent::CloseRequest());
      return;
    }
    const double remaining = deadline - MonotonicSeconds();
    // Written this way round so that a NaN returns too.
    if (!(remaining > 0)) return;
    XFlush(display_);
    pollfd display{ConnectionNumber(display_), POLLIN, 0};
    timespec timeout{};
    const bool forever = std::isinf(remaining);
    if (!forever) {
      // A day at most keeps the conversion in range; a longer wait goes round the loop again.
      const double capped = std::min(remaining, 86400.0);
      timeout.tv_sec = static_cast<time_t>(capped);
      // 1.25 seconds become 1 second and 250,000,000 nanoseconds.
      timeout.tv_nsec = static_cast<long>((capped - static_cast<double>(timeout.tv_sec)) * 1e9);
    }
    // The ending signals get through only here; one that came earlier is delivered at once.
    ppoll(&display, 1, forever ? nullptr : &timeout, &wait_mask_);
  }
}

// Can be called repeatedly, since each step checks what is left. The graphics context is freed
// before the connection it needs, and the signals go back last. Resetting the size and drawn_
// makes a later Open start afresh.
void ForeignWindowDevice::Close() noexcept {
  if (image_ != nullptr) XDestroyImage(image_);
  image_ = nullptr;
  if (gc_ != nullptr) XFreeGC(display_, gc_);
  gc_ = nullptr;
  if (display_ != nullptr) XCloseDisplay(display_);  // the window stays as it is: it is not ours
  display_ = nullptr;
  width_ = height_ = 0;
  drawn_ = false;
  GiveBackSignals();
}

}  // namespace

std::unique_ptr<Device> MakeForeignWindowDevice(std::uint64_t window) {
  return std::make_unique<ForeignWindowDevice>(window);
}

}  // namespace console

#if VELMORANDISTREL_FOREIGN_WINDOW_MODULE_ENTRY
// The module's one export, found by name (console::kForeignWindowModuleEntry).
extern "C" [[gnu::visibility("default")]] console::Device* velmorandistrel_make_foreign_window_device(
    std::uint64_t window) {
  // Stops the build if the export's signature drifts from the type its loader calls it by.
  static_assert(std::is_same_v<decltype(&velmorandistrel_make_foreign_window_device),
                               console::MakeForeignWindowDeviceFunction>);
  // Ownership passes to the caller as a plain pointer, which the caller must delete.
  return console::MakeForeignWindowDevice(window).release();
}
#endif
