#include "console/window/window_paint.h"

#include <cstdint>
#include <string>
#include <utility>

#include "console/adapter.h"
#include "console/failure.h"

namespace console {

namespace {

static_assert(sizeof(Rgb) == 3, "the scaled picture is read as packed 24-bit pixels");

// Rectangles per show beyond which one update of the whole window is cheaper.
constexpr std::size_t kMostRectangles = 512;

[[noreturn]] void Fail(const std::string& what) { throw RunTimeFailure("the window " + what + ": " + SDL_GetError()); }

// A colour as one of the surface's pixels, where it takes them directly.
std::uint32_t PixelOf(const WindowPicture& picture, Rgb colour) {
  return static_cast<std::uint32_t>(colour.r) << picture.red_shift |
         static_cast<std::uint32_t>(colour.g) << picture.green_shift |
         static_cast<std::uint32_t>(colour.b) << picture.blue_shift | picture.opaque;
}

// The picture's place and scale in an area of the window's size.
void FitArea(WindowPicture& picture, int area_width, int area_height) {
  picture.area_width = area_width;
  picture.area_height = area_height;
  picture.fit = FitPicture(area_width, area_height);
  picture.scale = MakePictureScale(picture.fit.width, picture.fit.height);
  picture.merge_slack = MergeSlack(picture.scale, kXRequestSlack);
}

// The window's size as X gave it: as last measured (the device's), else as SDL has it.
std::pair<int, int> XWindowArea(const WindowPicture& picture, SDL_Window* window) {
  int width = picture.shown_width;
  int height = picture.shown_height;
  if (width <= 0 || height <= 0) SDL_GetWindowSizeInPixels(window, &width, &height);
  return {width, height};
}

// How the picture goes to the window this show: through SDL's surface, or by X
// requests (an X window that takes them, the picture enlarged in it) as fitted
// before, or fitted anew (the window resized), so everything must be drawn again.
enum class XFit : std::uint8_t { Surface, Kept, Refitted };

XFit FitXWindow(WindowPicture& picture, SDL_Window* window) {
  if (picture.x.calls == nullptr) return XFit::Surface;
  const auto [width, height] = XWindowArea(picture, window);
  if (picture.fitted == WindowPicture::Fitted::XWindow && width == picture.area_width &&
      height == picture.area_height) {
    return XFit::Kept;
  }
  const PixelRect fit = FitPicture(width, height);
  if (fit.width < kScreenWidth || fit.height < kScreenHeight) return XFit::Surface;
  picture.fitted = WindowPicture::Fitted::XWindow;
  FitArea(picture, width, height);
  picture.areas.reserve(kMostRectangles);
  return XFit::Refitted;
}

// Black around the picture, the picture's rows that may be lit (the rest black too); sent.
void DrawWholeXWindow(WindowPicture& picture) {
  XWindowPicture& x = picture.x;
  FillXBlack(x, {0, 0, picture.area_width, picture.area_height});
  const DrawnSpans* lit = picture.shown != nullptr ? picture.shown->lit : nullptr;
  if (picture.shown != nullptr && (lit == nullptr || lit->top <= lit->bottom)) {
    const PixelRect rows = lit == nullptr ? PixelRect{0, 0, kScreenWidth, kScreenHeight}
                                          : PixelRect{0, lit->top, kScreenWidth, lit->bottom + 1 - lit->top};
    PutXArea(x, picture.scale, picture.shown->pixels, picture.fit, ScaledArea(picture.scale, rows));
  }
  SendXRequests(x);
}

// Takes the window's surface (a new one after a resize). True when it is not
// the one the picture was last drawn on, so everything must be drawn again.
bool TakeWindowSurface(WindowPicture& picture, SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) Fail("cannot draw");
  const int area_width = picture.shown_width > 0 ? std::min(picture.shown_width, surface->w) : surface->w;
  const int area_height = picture.shown_height > 0 ? std::min(picture.shown_height, surface->h) : surface->h;
  if (picture.fitted == WindowPicture::Fitted::Surface && surface == picture.surface &&
      surface->w == picture.surface_width && surface->h == picture.surface_height && area_width == picture.area_width &&
      area_height == picture.area_height) {
    return false;
  }
  picture.fitted = WindowPicture::Fitted::Surface;
  picture.surface = surface;
  picture.surface_width = surface->w;
  picture.surface_height = surface->h;
  const SDL_PixelFormat& format = *surface->format;
  picture.direct = format.BytesPerPixel == 4 && format.Rloss == 0 && format.Gloss == 0 && format.Bloss == 0 &&
                   !SDL_MUSTLOCK(surface);
  picture.red_shift = format.Rshift;
  picture.green_shift = format.Gshift;
  picture.blue_shift = format.Bshift;
  picture.opaque = format.Amask;
  FitArea(picture, area_width, area_height);
  picture.into_surface = picture.direct && EnlargesOnly(picture.scale);
  for (std::size_t i = 0; i < picture.palette_pixels.size(); ++i)
    picture.palette_pixels[i] = PixelOf(picture, kPalette[i]);
  picture.scaled.clear();
  if (!picture.into_surface) {
    picture.scaled.assign(static_cast<std::size_t>(picture.fit.width) * static_cast<std::size_t>(picture.fit.height),
                          Rgb{0, 0, 0});
  }
  picture.scaled.shrink_to_fit();
  if (picture.scaled_surface != nullptr) SDL_FreeSurface(picture.scaled_surface);
  picture.scaled_surface = nullptr;
  if (!picture.scaled.empty()) {
    picture.scaled_surface = SDL_CreateRGBSurfaceWithFormatFrom(
        picture.scaled.data(), picture.fit.width, picture.fit.height, 24, picture.fit.width * 3, SDL_PIXELFORMAT_RGB24);
    if (picture.scaled_surface == nullptr) Fail("cannot draw");
  }
  picture.areas.reserve(kMostRectangles);
  picture.rects.reserve(kMostRectangles);
  return true;
}

// Converts one area of the scaled picture into the window's surface, in its pixel format.
SDL_Rect ConvertArea(WindowPicture& picture, const PixelRect& area) {
  SDL_Rect from{area.x, area.y, area.width, area.height};
  SDL_Rect to{picture.fit.x + area.x, picture.fit.y + area.y, area.width, area.height};
  const SDL_Rect shown = to;
  if (!picture.direct) {
    if (SDL_BlitSurface(picture.scaled_surface, &from, picture.surface, &to) != 0) Fail("cannot draw");
    return shown;
  }
  // Four bytes a pixel, eight bits a channel (as X gives): the pixels go
  // straight in, rather than through SDL's blit from 24 bits, a call an area.
  SDL_Rect inside{};
  const SDL_Rect surface_rect{0, 0, picture.surface->w, picture.surface->h};
  if (SDL_IntersectRect(&to, &surface_rect, &inside) == SDL_FALSE) return shown;
  const auto fit_width = static_cast<std::size_t>(picture.fit.width);
  for (int y = inside.y; y < inside.y + inside.h; ++y) {
    const Rgb* colours = picture.scaled.data() + static_cast<std::size_t>(y - picture.fit.y) * fit_width +
                         static_cast<std::size_t>(inside.x - picture.fit.x);
    auto* pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(picture.surface->pixels) +
                                                    static_cast<std::ptrdiff_t>(y) * picture.surface->pitch) +
                   inside.x;
    for (int x = 0; x < inside.w; ++x) pixels[x] = PixelOf(picture, colours[x]);
  }
  return shown;
}

// One area of the picture scaled into the window's surface, or into `scaled`
// and converted from there; its rectangle in window coordinates.
SDL_Rect PaintArea(WindowPicture& picture, const PixelRect& area) {
  if (!picture.into_surface) {
    ScalePicture(picture.scale, picture.shown->pixels, area, picture.scaled);
    return ConvertArea(picture, area);
  }
  // The fit lies inside the surface: the scaler clips the area to the fit.
  auto* fit_origin =
      reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(picture.surface->pixels) +
                                       static_cast<std::ptrdiff_t>(picture.fit.y) * picture.surface->pitch) +
      picture.fit.x;
  ScaleIntoWords(picture.scale, picture.shown->pixels, area,
                 {fit_origin, static_cast<std::size_t>(picture.surface->pitch) / 4}, picture.palette_pixels,
                 picture.scaled_lines);
  return {picture.fit.x + area.x, picture.fit.y + area.y, area.width, area.height};
}

// The screen areas the show's changed runs reach; false when there are too many to send one by one.
bool TakeChangedAreas(WindowPicture& picture, const ShownPicture& shown) {
  if (!ScaledChangedAreas(picture.scale, shown.changed, kMostRectangles, picture.areas, picture.merge_slack))
    return false;
  // Enlarged, a picture row covers several screen rows and a star's old and
  // new places lie a few rows apart; shrunk, neighbouring rows share them:
  // each area once, and areas close together as one.
  MergeNearbyAreas(picture.areas, picture.merge_slack);
  return true;
}

}  // namespace

void PaintWholeWindow(WindowPicture& picture, SDL_Window* window) {
  if (FitXWindow(picture, window) != XFit::Surface) {
    DrawWholeXWindow(picture);
    return;
  }
  TakeWindowSurface(picture, window);
  SDL_FillRect(picture.surface, nullptr, SDL_MapRGB(picture.surface->format, 0, 0, 0));
  if ((picture.into_surface || picture.scaled_surface != nullptr) && picture.shown != nullptr) {
    PaintArea(picture, {0, 0, picture.fit.width, picture.fit.height});
  }
  if (SDL_UpdateWindowSurface(window) != 0) Fail("cannot show the picture");
}

void PaintChanges(WindowPicture& picture, SDL_Window* window, const ShownPicture& shown) {
  picture.shown = &shown;
  if (const XFit fitted = FitXWindow(picture, window); fitted != XFit::Surface) {
    if (fitted == XFit::Refitted || !TakeChangedAreas(picture, shown)) {
      DrawWholeXWindow(picture);
      return;
    }
    if (picture.areas.empty()) return;
    for (const PixelRect& area : picture.areas) PutXArea(picture.x, picture.scale, shown.pixels, picture.fit, area);
    SendXRequests(picture.x);
    return;
  }
  if (TakeWindowSurface(picture, window)) {  // resized since the last show: all of it is new
    PaintWholeWindow(picture, window);
    return;
  }
  if (!TakeChangedAreas(picture, shown)) {  // a mostly new picture goes as one update of the whole window
    PaintWholeWindow(picture, window);
    return;
  }
  if (picture.areas.empty()) return;
  picture.rects.clear();
  for (const PixelRect& area : picture.areas) picture.rects.push_back(PaintArea(picture, area));
  if (SDL_UpdateWindowSurfaceRects(window, picture.rects.data(), static_cast<int>(picture.rects.size())) != 0) {
    PaintWholeWindow(picture, window);  // the surface went away under us (a resize): start afresh
  }
}

void FreeWindowPicture(WindowPicture& picture) noexcept {
  CloseXWindowPicture(picture.x);
  picture.fitted = WindowPicture::Fitted::Nothing;
  if (picture.scaled_surface != nullptr) SDL_FreeSurface(picture.scaled_surface);
  picture.scaled_surface = nullptr;
  picture.surface = nullptr;  // the window's, gone with it
  picture.surface_width = picture.surface_height = 0;
  picture.area_width = picture.area_height = 0;
}

}  // namespace console
