#include "console/window/window_paint.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "console/adapter.h"
#include "console/failure.h"

namespace console {

PictureRect FitPicture(int area_width, int area_height) {
  if (area_width <= 0 || area_height <= 0) return {};
  // The tallest 4:3 picture that fits, its width rounded to the nearest pixel.
  const int height = std::min(area_height, static_cast<int>((area_width * 3LL + 1) / 4));
  const int width = std::min(area_width, static_cast<int>((height * 4LL + 1) / 3));
  return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

namespace {

static_assert(sizeof(Rgb) == 3, "the scaled picture is read as packed 24-bit pixels");

// Rectangles per frame beyond which one update of the whole window is cheaper.
constexpr std::size_t kMostRectangles = 512;
// Unchanged pixels between two changed ones that still join them into one area.
constexpr int kJoinGap = 8;

[[noreturn]] void Fail(const std::string& what) { throw RunTimeFailure("the window " + what + ": " + SDL_GetError()); }

// The first pixel at or after from where two picture rows differ; kScreenWidth when none does.
int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int from) {
  int x = from;
  for (; x + 8 <= kScreenWidth; x += 8) {  // eight pixels a compare: most of a row is unchanged
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    std::memcpy(&left, a + x, 8);
    std::memcpy(&right, b + x, 8);
    if (const std::uint64_t differ = left ^ right; differ != 0) {
      const int byte =
          std::endian::native == std::endian::little ? std::countr_zero(differ) / 8 : std::countl_zero(differ) / 8;
      return x + byte;
    }
  }
  for (; x < kScreenWidth; ++x) {
    if (a[x] != b[x]) return x;
  }
  return kScreenWidth;
}

// Converts one area of the scaled picture into the window's surface, in its pixel format.
SDL_Rect ConvertArea(WindowPicture& picture, const PixelRect& area) {
  SDL_Rect from{area.x, area.y, area.width, area.height};
  SDL_Rect to{picture.fit.x + area.x, picture.fit.y + area.y, area.width, area.height};
  const SDL_Rect shown = to;
  if (SDL_BlitSurface(picture.scaled_surface, &from, picture.surface, &to) != 0) Fail("cannot draw");
  return shown;
}

// Copies the changed pixels of one row and notes the screen areas they reach.
void TakeRowChanges(WindowPicture& picture, const std::uint8_t* shown, int y, bool& too_many) {
  const std::size_t offset = static_cast<std::size_t>(y) * kScreenWidth;
  std::uint8_t* old_row = &picture.picture[offset];
  const std::uint8_t* new_row = shown + offset;
  if (std::memcmp(old_row, new_row, kScreenWidth) == 0) return;
  for (int first = FirstDifference(old_row, new_row, 0); first < kScreenWidth;) {
    int last = first;  // the last changed pixel of the run
    int next = FirstDifference(old_row, new_row, last + 1);
    while (next < kScreenWidth && next - last <= kJoinGap) {
      last = next;
      next = FirstDifference(old_row, new_row, last + 1);
    }
    std::memcpy(old_row + first, new_row + first, static_cast<std::size_t>(last + 1 - first));
    const PixelRect area = ScaledArea(picture.scale, {first, y, last + 1 - first, 1});
    if (area.width > 0 && area.height > 0) {
      if (picture.areas.size() < kMostRectangles) {
        picture.areas.push_back(area);
      } else {
        too_many = true;
      }
    }
    first = next;
  }
}

}  // namespace

bool TakeWindowSurface(WindowPicture& picture, SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) Fail("cannot draw");
  const int area_width = picture.shown_width > 0 ? std::min(picture.shown_width, surface->w) : surface->w;
  const int area_height = picture.shown_height > 0 ? std::min(picture.shown_height, surface->h) : surface->h;
  if (surface == picture.surface && surface->w == picture.surface_width && surface->h == picture.surface_height &&
      area_width == picture.area_width && area_height == picture.area_height) {
    return false;
  }
  picture.surface = surface;
  picture.surface_width = surface->w;
  picture.surface_height = surface->h;
  picture.area_width = area_width;
  picture.area_height = area_height;
  picture.fit = FitPicture(area_width, area_height);
  picture.scale = MakePictureScale(picture.fit.width, picture.fit.height);
  picture.scaled.assign(static_cast<std::size_t>(picture.fit.width) * static_cast<std::size_t>(picture.fit.height),
                        Rgb{0, 0, 0});
  if (picture.scaled_surface != nullptr) SDL_FreeSurface(picture.scaled_surface);
  picture.scaled_surface = nullptr;
  if (!picture.scaled.empty()) {
    picture.scaled_surface = SDL_CreateRGBSurfaceWithFormatFrom(
        picture.scaled.data(), picture.fit.width, picture.fit.height, 24, picture.fit.width * 3, SDL_PIXELFORMAT_RGB24);
    if (picture.scaled_surface == nullptr) Fail("cannot draw");
  }
  picture.picture.resize(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
  picture.areas.reserve(kMostRectangles);
  picture.rects.reserve(kMostRectangles);
  return true;
}

void PaintWholeWindow(WindowPicture& picture, SDL_Window* window) {
  TakeWindowSurface(picture, window);
  SDL_FillRect(picture.surface, nullptr, SDL_MapRGB(picture.surface->format, 0, 0, 0));
  if (picture.scaled_surface != nullptr) {
    ScalePicture(picture.scale, picture.picture, {0, 0, picture.fit.width, picture.fit.height}, picture.scaled);
    ConvertArea(picture, {0, 0, picture.fit.width, picture.fit.height});
  }
  if (SDL_UpdateWindowSurface(window) != 0) Fail("cannot show the picture");
}

void PaintChanges(WindowPicture& picture, SDL_Window* window, const std::uint8_t* shown) {
  if (TakeWindowSurface(picture, window)) {  // resized since the last frame: all of it is new
    std::memcpy(picture.picture.data(), shown, picture.picture.size());
    PaintWholeWindow(picture, window);
    return;
  }
  // The rows' changes first, so that areas reaching a neighbouring row scale it as it is now.
  picture.areas.clear();
  bool too_many = false;
  for (int y = 0; y < kScreenHeight; ++y) TakeRowChanges(picture, shown, y, too_many);
  if (picture.areas.empty()) return;
  if (too_many) {  // a mostly new picture goes as one update of the whole window
    PaintWholeWindow(picture, window);
    return;
  }
  picture.rects.clear();
  for (const PixelRect& area : picture.areas) ScalePicture(picture.scale, picture.picture, area, picture.scaled);
  for (const PixelRect& area : picture.areas) picture.rects.push_back(ConvertArea(picture, area));
  if (SDL_UpdateWindowSurfaceRects(window, picture.rects.data(), static_cast<int>(picture.rects.size())) != 0) {
    PaintWholeWindow(picture, window);  // the surface went away under us (a resize): start afresh
  }
}

void FreeWindowPicture(WindowPicture& picture) noexcept {
  if (picture.scaled_surface != nullptr) SDL_FreeSurface(picture.scaled_surface);
  picture.scaled_surface = nullptr;
  picture.surface = nullptr;  // the window's, gone with it
  picture.surface_width = picture.surface_height = 0;
  picture.area_width = picture.area_height = 0;
}

}  // namespace console
