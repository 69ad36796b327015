#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "console/palette.h"
#include "console/picture_scale.h"
#include "console/shown_picture.h"
#include "console/window/window_x_picture.h"

namespace console {

// The picture in the window. Only the areas of a show that changed are scaled
// again (the core's scaler) and sent to the display. On an X window of 32-bit
// pixels of 8-bit channels, with the picture enlarged (the usual case), by X
// requests of the window's own (window_x_picture.h). Otherwise on the
// window's SDL surface: of such pixels, enlarged, straight into the surface's
// pixels; else into colours of the picture's size on screen, whose changed
// rectangles are then converted once into the surface's pixel format,
// whatever the display's depth.
struct WindowPicture {
  XWindowPicture x;  // opened with the window, where it is on X
  // What the fit and scale below were made for: the surface's size, or the X window's.
  enum class Fitted : std::uint8_t { Nothing, Surface, XWindow } fitted = Fitted::Nothing;
  SDL_Surface* surface = nullptr;  // the window's; SDL owns it
  int surface_width = 0;
  int surface_height = 0;
  // How much of the surface, from its top-left corner, the display shows: set
  // by the device from the window's real size, as SDL's surface may be larger
  // (a full-screen request nobody granted); 0: all of it. The picture is
  // fitted into the part shown (area_width x area_height).
  int shown_width = 0;
  int shown_height = 0;
  int area_width = 0;
  int area_height = 0;
  PixelRect fit{};
  PictureScale scale;
  int merge_slack = 0;                    // pixels more that one changed rectangle may cover rather than be two
  std::vector<Rgb> scaled;                // fit.width x fit.height, what the picture looks like on screen
  SDL_Surface* scaled_surface = nullptr;  // `scaled` as a surface to convert from; owned
  // The surface takes 32-bit pixels of 8-bit channels at these shifts, written directly.
  bool direct = false;
  int red_shift = 0;
  int green_shift = 0;
  int blue_shift = 0;
  std::uint32_t opaque = 0;  // the alpha bits, all set
  // Direct, and the picture enlarged: scaled straight into the surface's
  // pixels, from the palette's colours as such pixels; `scaled` is not kept.
  bool into_surface = false;
  std::array<std::uint32_t, 16> palette_pixels{};
  std::vector<std::uint32_t> scaled_lines;  // the scaler's room
  const ShownPicture* shown = nullptr;      // the console's, valid until its next show; none: black
  std::vector<PixelRect> areas;             // this show's changed areas on screen, picture-relative
  std::vector<SDL_Rect> rects;              // the same in window coordinates, for the display
};

// The whole window drawn and shown: black around the picture, the picture.
void PaintWholeWindow(WindowPicture& picture, SDL_Window* window);

// Shows the console's new picture: what changed is drawn and sent.
void PaintChanges(WindowPicture& picture, SDL_Window* window, const ShownPicture& shown);

void FreeWindowPicture(WindowPicture& picture) noexcept;

}  // namespace console
