#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/adapter.h"
#include "console/device.h"
#include "console/hack/hack_picture.h"
#include "console/hack/stop_on_signal.h"
#include "console/picture_scale.h"

// Last: Xlib's headers define macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace console {

// The hack's device, shared by its two halves: hack_device.cpp (the display,
// the window's events, waiting, the endings) and hack_drawing.cpp (the
// picture in the window).
// A frame's changed areas kept for joining; a frame with more sends the rest as they come.
inline constexpr std::size_t kMostAreas = 2048;
// Window pixels between two areas on the same rows below which one request is cheaper than two.
inline constexpr int kSendGap = 24;
// Unchanged pixels between two changed ones that still join them into one run.
inline constexpr int kJoinGap = 8;

class HackDevice final : public Device {
 public:
  HackDevice(std::uint64_t window, std::string display_name)
      : asked_window_(window), display_name_(std::move(display_name)) {}
  HackDevice(const HackDevice&) = delete;
  HackDevice& operator=(const HackDevice&) = delete;
  ~HackDevice() override { Close(); }

  void Open() override;
  bool CanShowGraphics() override { return true; }
  void Show(const Adapter& adapter) override;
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
  std::string display_name_;  // DISPLAY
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

}  // namespace console
