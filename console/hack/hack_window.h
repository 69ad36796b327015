#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/adapter.h"
#include "console/device.h"
#include "console/display_environment.h"
#include "console/hack/pixel_layout.h"
#include "console/hack/stop_on_signal.h"
#include "console/picture_scale.h"

// Last: Xlib's headers define macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace console {

// The hack's device, shared by its two halves: hack_device.cpp (the display,
// the window's events, waiting, the endings) and hack_drawing.cpp (the
// picture in the window).

// A show's changed areas kept for joining; a show with more is drawn whole.
inline constexpr std::size_t kMostAreas = 2048;
// Pixels more than two areas hold that one request for the rectangle around
// both may take: a request costs the server and Xlib more than scaling,
// converting and copying that many pixels of an enlarged picture does.
inline constexpr int kMergeSlack = 64;
// At most this many window rows are scaled and sent at once: a whole picture goes in bands.
inline constexpr int kBandRows = 64;

class HackDevice final : public Device {
 public:
  HackDevice(std::uint64_t window, const DisplayEnvironment& displays)
      : asked_window_(window), display_name_(displays.x_display), authority_file_(displays.x_authority) {}
  ~HackDevice() override { Close(); }

  void Open() override;
  void Show(const ShownPicture& picture) override;
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  void Close() noexcept override;

 private:
  void OpenWindow();
  // A new window size: the picture's place and scale, and a band of it to draw in.
  void Refit(int width, int height);
  void FreeBand() noexcept;
  // Black around the picture, the whole picture.
  void DrawAll();
  // Picture-area pixels `area` scaled, converted and sent to the window, band by band.
  void PutArea(PixelRect area);
  void PutBand(PixelRect band);
  void HandleEvent(const XEvent& event);
  void HandleQueuedEvents();

  std::uint64_t asked_window_;
  std::string display_name_;    // DISPLAY
  std::string authority_file_;  // the X cookies, for the probe
  ::Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  PixelLayout layout_{};
  PixelTables pixel_tables_{};  // layout_'s, for the many pixels of an enlarged picture
  std::array<std::uint32_t, 16> palette_pixels_{};
  int width_ = 0;
  int height_ = 0;
  PixelRect fit_{};
  PictureScale scale_{};
  bool shrinks_only_ = false;      // the preview: palette indices, brightest-wins, no colours to blend
  int merge_slack_ = kMergeSlack;  // kMergeSlack, less where the picture is shrunk
  // One band of the picture at the window's scale, reused for every area sent.
  XImage* band_ = nullptr;
  bool direct_pixels_ = false;              // the band's pixels are this machine's 32-bit words
  std::vector<Rgb> band_colours_;           // enlarged: the band's colours, blended on edges
  std::vector<std::uint8_t> band_indices_;  // shrunk: the band's palette indices
  const ShownPicture* shown_ = nullptr;     // the console's picture, valid until its next show
  std::vector<PixelRect> changed_;          // this show's window areas, room for kMostAreas
  bool drawn_ = false;                      // the window shows the picture as it was fitted
  StopSignals stop_signals_;
};

}  // namespace console
