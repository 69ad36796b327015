#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "console/picture_scale.h"

namespace console {

// The picture sent to an X window by requests of the window's own, through
// the Xlib that SDL loaded, where the window's visual takes 32-bit pixels of
// 8-bit channels. SDL's window surface would send each changed rectangle
// through shared memory and then wait for the server's answer, a round trip
// every frame, and it is as large as the window, so a frame's few changed
// pixels land in memory not touched since the frame before. Here each area is
// scaled into one small band, reused, and sent in a request (one for every
// kXBandRows rows), and nothing waits. Where Xlib runs on XCB (as builds of
// Xlib have for many years), the requests go by XCB, on the same connection.
struct XPictureCalls;  // Xlib's functions
struct XcbCalls;       // XCB's, where Xlib runs on it

struct XWindowPicture {
  const XPictureCalls* calls = nullptr;  // null: the window draws through SDL's surface
  void* display = nullptr;               // Xlib's Display, SDL's
  unsigned long window = 0;
  void* gc = nullptr;     // black foreground, for the fills
  void* image = nullptr;  // an XImage over `band`
  // Where Xlib runs on XCB, the areas go as XCB's requests, and a frame is
  // sent by XCB's flush, which writes and reads nothing more; Xlib's own
  // flush reads the socket twice after writing, for events it then queues.
  const XcbCalls* xcb_calls = nullptr;
  void* xcb = nullptr;  // the connection; null: the areas go by Xlib
  std::uint32_t gc_id = 0;
  int depth = 0;
  std::size_t most_request_bytes = 0;
  bool xlib_holds_requests = false;  // drawn by Xlib since the last send
  std::array<std::uint32_t, 16> palette_pixels{};
  std::vector<std::uint32_t> band;   // at most kXBandRows rows of the picture's width
  std::vector<std::uint32_t> lines;  // the scaler's room
};

// Rows scaled and sent in one request at most: a whole picture goes in bands.
inline constexpr int kXBandRows = 64;

// Takes the window's X connection for drawing; false, and `x` left unused,
// where the window is not on X or its pixels are not of that kind.
bool OpenXWindowPicture(XWindowPicture& x, SDL_Window* window);
void CloseXWindowPicture(XWindowPicture& x) noexcept;

// Fills a rectangle of the window (window coordinates) with black.
void FillXBlack(XWindowPicture& x, PixelRect rect);

// Scales `area` (picture-relative target coordinates) of the picture, enlarged
// by `scale` (EnlargesOnly), and sends it to the window at the fit's place.
void PutXArea(XWindowPicture& x, const PictureScale& scale, std::span<const std::uint8_t> pixels, PixelRect fit,
              PixelRect area);

// Hands what Xlib holds back to the server, without waiting for it.
void SendXRequests(XWindowPicture& x);

}  // namespace console
