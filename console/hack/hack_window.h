#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/adapter.h"
#include "console/device.h"
#include "console/display_environment.h"
#include "console/hack/pixel_layout.h"
#include "console/hack/put_ring.h"
#include "console/hack/stop_on_signal.h"
#include "console/picture_scale.h"

// Last: Xlib's headers define macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace console {

// The hack's device, shared by its parts: hack_device.cpp (the display, the
// window's events, waiting, the endings), hack_drawing.cpp (the picture in the
// window) and hack_shared_memory.cpp (the pixels handed to a local server in
// memory it shares, MIT-SHM, rather than through the socket).

// A show's changed areas kept for joining; a show with more is drawn whole.
inline constexpr std::size_t kMostAreas = 2048;
// At most this many window rows are scaled and sent at once: a whole picture goes in bands.
inline constexpr int kBandRows = 64;
// Bands of at least this many bytes go through the memory shared with a local
// server; smaller ones, a star's few pixels, through the socket: a
// shared-memory put costs the server more than copying a few hundred bytes.
inline constexpr std::size_t kSharedPutBytes = 4096;

// From the X error handler: whether the failed request was one of the
// shared-memory extension's, which then is not used again.
bool NoteSharedMemoryError(const XErrorEvent& error);
bool SharedMemoryFailed();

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
  void MakeSocketBand(int width, int rows);
  void FreeBand() noexcept;
  // Black around the picture, the whole picture.
  void DrawAll();
  // This show's areas that scale to black, filled; the rest left in changed_.
  void FillDarkAreas();
  // Picture-area pixels of `areas` scaled, converted and sent to the window, band by band.
  void PutAreas(std::span<const PixelRect> areas);
  // The band's pixels into `image` (its top-left pixel the band's), as the window's pixels.
  void FillBand(XImage& image, PixelRect band);
  void HandleEvent(const XEvent& event);
  void HandleQueuedEvents();

  // hack_shared_memory.cpp. Whether the server may share memory with this
  // process: local, and offering the extension.
  bool OpenSharedMemory();
  // Room for bands of up to `width` x `rows` pixels in memory the server reads;
  // false when it cannot be had, or the server does not read it.
  bool MakeSharedBands(int width, int rows);
  bool AttachSegment(std::size_t bytes);
  bool ServerReadsSegment();
  void DetachSegment() noexcept;
  void FreeSharedMemory() noexcept;
  // The band through the shared memory; false when that failed, and the band was not drawn.
  bool PutSharedBand(PixelRect band);
  std::size_t SharedBandBytes(PixelRect band) const;
  // After a failed shared-memory request: the bands go through the socket, the picture anew.
  void GiveUpSharedMemory();
  // hack_device.cpp: waits until the server has read what the ring's region holds; false when it never will.
  bool AwaitRegion(int region);
  void NoteCompletion(const XEvent& event);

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
  bool shrinks_only_ = false;         // the preview: palette indices, brightest-wins, no colours to blend
  int merge_slack_ = kXRequestSlack;  // kXRequestSlack, less where the picture is shrunk
  // One band of the picture at the window's scale, reused for every area sent through the socket.
  XImage* band_ = nullptr;
  // Or, where the server shares memory with the hack, one image over a ring of
  // bands in it: each put's pixels are written where the ring places them.
  bool shares_memory_ = false;  // the server reads what this process writes to it
  XShmSegmentInfo segment_{};   // shmaddr null when none is mapped
  std::size_t segment_bytes_ = 0;
  bool segment_attached_ = false;  // the server was asked to map it
  bool segment_checked_ = false;   // the server was seen to read what is written to one
  XImage* shared_band_ = nullptr;
  PutRing ring_;
  int completion_event_ = -1;               // the extension's event that says a put was read
  bool direct_pixels_ = false;              // the band's pixels are this machine's 32-bit words
  std::vector<Rgb> band_colours_;           // enlarged: the band's colours, blended on edges
  std::vector<std::uint8_t> band_indices_;  // shrunk: the band's palette indices
  // Enlarged onto direct pixels of 8-bit channels: scaled straight into the
  // band's pixels (its bytes blended as colours are), no colours kept.
  bool scales_into_pixels_ = false;
  std::vector<std::uint32_t> band_lines_;  // the scaler's room for it
  const ShownPicture* shown_ = nullptr;    // the console's picture, valid until its next show
  std::vector<PixelRect> changed_;         // this show's window areas, room for kMostAreas
  std::vector<XRectangle> dark_;           // those of them that scale to black
  bool drawn_ = false;                     // the window shows the picture as it was fitted
  StopSignals stop_signals_;
};

}  // namespace console
