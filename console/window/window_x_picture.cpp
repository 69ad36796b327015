#include "console/window/window_x_picture.h"

#include <SDL_syswm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstddef>

#include "console/palette.h"
#include "console/window/x_connection.h"

// Last: Xlib's headers define macros with common names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace console {

struct XPictureCalls {
  decltype(&XGetWindowAttributes) get_window_attributes;
  decltype(&XCreateGC) create_gc;
  decltype(&XFreeGC) free_gc;
  decltype(&XSetForeground) set_foreground;
  decltype(&XFillRectangle) fill_rectangle;
  decltype(&XCreateImage) create_image;
  decltype(&XPutImage) put_image;
  decltype(&XFlush) flush;
  decltype(&XGContextFromGC) gc_id;
};

// XCB under SDL's Xlib, where Xlib runs on it: the areas' requests go there,
// and are sent by a flush that does not read the socket as Xlib's does.
struct XcbCalls {
  xcb_connection_t* (*connection_of)(Display*);
  decltype(&xcb_put_image) put_image;
  decltype(&xcb_flush) flush;
  decltype(&xcb_get_maximum_request_length) most_request_words;
};

namespace {

// Xlib's functions, where SDL loaded Xlib; null otherwise.
const XPictureCalls* LoadedCalls() {
  static const XPictureCalls calls{
      reinterpret_cast<decltype(&XGetWindowAttributes)>(XlibFunction("XGetWindowAttributes")),
      reinterpret_cast<decltype(&XCreateGC)>(XlibFunction("XCreateGC")),
      reinterpret_cast<decltype(&XFreeGC)>(XlibFunction("XFreeGC")),
      reinterpret_cast<decltype(&XSetForeground)>(XlibFunction("XSetForeground")),
      reinterpret_cast<decltype(&XFillRectangle)>(XlibFunction("XFillRectangle")),
      reinterpret_cast<decltype(&XCreateImage)>(XlibFunction("XCreateImage")),
      reinterpret_cast<decltype(&XPutImage)>(XlibFunction("XPutImage")),
      reinterpret_cast<decltype(&XFlush)>(XlibFunction("XFlush")),
      reinterpret_cast<decltype(&XGContextFromGC)>(XlibFunction("XGContextFromGC")),
  };
  const bool all = calls.get_window_attributes && calls.create_gc && calls.free_gc && calls.set_foreground &&
                   calls.fill_rectangle && calls.create_image && calls.put_image && calls.flush && calls.gc_id;
  return all ? &calls : nullptr;
}

// XCB's functions and Xlib's bridge to it, where SDL loaded both; null otherwise.
const XcbCalls* LoadedXcbCalls() {
  static const XcbCalls calls{
      reinterpret_cast<xcb_connection_t* (*)(Display*)>(LoadedFunction("libX11-xcb.so.1", "XGetXCBConnection")),
      reinterpret_cast<decltype(&xcb_put_image)>(LoadedFunction("libxcb.so.1", "xcb_put_image")),
      reinterpret_cast<decltype(&xcb_flush)>(LoadedFunction("libxcb.so.1", "xcb_flush")),
      reinterpret_cast<decltype(&xcb_get_maximum_request_length)>(
          LoadedFunction("libxcb.so.1", "xcb_get_maximum_request_length")),
  };
  const bool all = calls.connection_of && calls.put_image && calls.flush && calls.most_request_words;
  return all ? &calls : nullptr;
}

// The connection's XCB, for the areas' requests: where SDL loaded it and the
// server takes pixels in this machine's byte order (XCB, unlike Xlib, sends
// them as they are). Rows per request are capped so that each fits the
// server's largest request.
void TakeXcb(XWindowPicture& x, Display* display, GC gc, int depth) {
  const XcbCalls* xcb = LoadedXcbCalls();
  const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if (xcb == nullptr || ImageByteOrder(display) != native) return;
  xcb_connection_t* connection = xcb->connection_of(display);
  if (connection == nullptr) return;
  x.xcb_calls = xcb;
  x.xcb = connection;
  x.gc_id = static_cast<std::uint32_t>(x.calls->gc_id(gc));
  x.depth = depth;
  x.most_request_bytes = static_cast<std::size_t>(xcb->most_request_words(connection)) * 4;
}

// A channel's lowest bit where its mask is eight bits on a byte's boundary; -1 otherwise.
int ByteChannelShift(unsigned long mask) {
  const int shift = mask == 0 ? 0 : std::countr_zero(mask);
  return std::popcount(mask) == 8 && shift % 8 == 0 && shift <= 24 ? shift : -1;
}

Display* DisplayOf(const XWindowPicture& x) { return static_cast<Display*>(x.display); }
GC GcOf(const XWindowPicture& x) { return static_cast<GC>(x.gc); }
XImage* ImageOf(const XWindowPicture& x) { return static_cast<XImage*>(x.image); }
xcb_connection_t* XcbOf(const XWindowPicture& x) { return static_cast<xcb_connection_t*>(x.xcb); }

// Rows of `width` pixels one request sends at most.
int RowsPerRequest(const XWindowPicture& x, int width) {
  if (x.xcb == nullptr) return kXBandRows;  // Xlib splits what is too large itself
  constexpr std::size_t kPutHeaderBytes = 24;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  const std::size_t room = x.most_request_bytes > kPutHeaderBytes ? x.most_request_bytes - kPutHeaderBytes : 0;
  return static_cast<int>(std::clamp<std::size_t>(room / row_bytes, 1, kXBandRows));
}

}  // namespace

bool OpenXWindowPicture(XWindowPicture& x, SDL_Window* window) {
  CloseXWindowPicture(x);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  const XPictureCalls* calls = LoadedCalls();
  if (calls == nullptr) return false;
  Display* display = info.info.x11.display;
  const ::Window x_window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (calls->get_window_attributes(display, x_window, &attributes) == 0 || attributes.visual == nullptr) return false;
  const Visual& visual = *attributes.visual;
  const int red_shift = ByteChannelShift(visual.red_mask);
  const int green_shift = ByteChannelShift(visual.green_mask);
  const int blue_shift = ByteChannelShift(visual.blue_mask);
  // SDL gives a window of a direct-colour visual a colour map that maps each channel to itself.
  const bool true_colour = visual.c_class == TrueColor || visual.c_class == DirectColor;
  if (!true_colour || red_shift < 0 || green_shift < 0 || blue_shift < 0) return false;
  XImage* image = calls->create_image(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                                      nullptr, 1, 1, 32, 0);
  if (image == nullptr) return false;
  if (image->bits_per_pixel != 32) {
    XDestroyImage(image);
    return false;
  }
  // The band's pixels are this machine's words; Xlib reorders their bytes for a server that differs.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  // A depth-32 visual's bits beyond the channels are its alpha: set, so a compositor shows the picture opaque.
  const std::uint32_t channels = static_cast<std::uint32_t>(visual.red_mask | visual.green_mask | visual.blue_mask);
  const std::uint32_t opaque = attributes.depth == 32 ? ~channels : 0;
  for (std::size_t i = 0; i < x.palette_pixels.size(); ++i) {
    x.palette_pixels[i] = static_cast<std::uint32_t>(kPalette[i].r) << red_shift |
                          static_cast<std::uint32_t>(kPalette[i].g) << green_shift |
                          static_cast<std::uint32_t>(kPalette[i].b) << blue_shift | opaque;
  }
  x.calls = calls;
  x.display = display;
  x.window = x_window;
  x.image = image;
  x.gc = calls->create_gc(display, x_window, 0, nullptr);
  calls->set_foreground(display, GcOf(x), x.palette_pixels[0]);
  TakeXcb(x, display, GcOf(x), attributes.depth);
  return true;
}

void CloseXWindowPicture(XWindowPicture& x) noexcept {
  if (XImage* image = ImageOf(x)) {
    image->data = nullptr;  // the band's, not Xlib's to free
    XDestroyImage(image);
  }
  if (x.gc != nullptr) x.calls->free_gc(DisplayOf(x), GcOf(x));
  x = XWindowPicture{};
}

void FillXBlack(XWindowPicture& x, PixelRect rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  x.calls->fill_rectangle(DisplayOf(x), x.window, GcOf(x), rect.x, rect.y, static_cast<unsigned>(rect.width),
                          static_cast<unsigned>(rect.height));
  x.xlib_holds_requests = true;
}

void PutXArea(XWindowPicture& x, const PictureScale& scale, std::span<const std::uint8_t> pixels, PixelRect fit,
              PixelRect area) {
  // Clipped to the fit here, so the band holds exactly what each request sends.
  const int left = std::max(area.x, 0);
  const int top = std::max(area.y, 0);
  const int right = std::min(area.x + area.width, fit.width);
  const int bottom = std::min(area.y + area.height, fit.height);
  if (right <= left || bottom <= top) return;
  const int width = right - left;
  const int band_rows = RowsPerRequest(x, width);
  const std::size_t room = static_cast<std::size_t>(width) * static_cast<std::size_t>(band_rows);
  if (x.band.size() < room) x.band.resize(room);
  XImage& image = *ImageOf(x);
  for (int y = top; y < bottom; y += band_rows) {
    const int rows = std::min(band_rows, bottom - y);
    ScaleIntoWords(scale, pixels, {left, y, width, rows}, {x.band.data(), static_cast<std::size_t>(width), left, y},
                   x.palette_pixels, x.lines);
    if (x.xcb != nullptr) {
      // XCB copies the request or sends it before returning, so the band is free again at once.
      const auto bytes =
          static_cast<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 4);
      x.xcb_calls->put_image(XcbOf(x), XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(x.window), x.gc_id,
                             static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows),
                             static_cast<std::int16_t>(fit.x + left), static_cast<std::int16_t>(fit.y + y), 0,
                             static_cast<std::uint8_t>(x.depth), bytes,
                             reinterpret_cast<const std::uint8_t*>(x.band.data()));
      continue;
    }
    x.xlib_holds_requests = true;
    image.data = reinterpret_cast<char*>(x.band.data());
    image.width = width;
    image.height = rows;
    image.bytes_per_line = width * 4;
    x.calls->put_image(DisplayOf(x), x.window, GcOf(x), &image, 0, 0, fit.x + left, fit.y + y,
                       static_cast<unsigned>(width), static_cast<unsigned>(rows));
  }
}

void SendXRequests(XWindowPicture& x) {
  // XCB has Xlib hand over what it holds before each request of its own, so
  // the order stays; what Xlib drew after the last (a fill) goes by its flush.
  if (x.xlib_holds_requests || x.xcb == nullptr) x.calls->flush(DisplayOf(x));
  x.xlib_holds_requests = false;
  if (x.xcb != nullptr) x.xcb_calls->flush(XcbOf(x));
}

}  // namespace console
