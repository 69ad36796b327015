#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "console/palette.h"
#include "console/picture_scale.h"
#include "console/window/window_device.h"

namespace console {

// The picture on the window's own surface. A shown frame is compared with the
// last one; only the picture areas that changed are scaled again (sharp, see
// picture_scale.h) into colours of the picture's size on screen, and only
// those rectangles are converted once into the surface's pixel format,
// whatever the display's depth, and sent to the display.
struct WindowPicture {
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
  PictureRect fit{};
  PictureScale scale;
  std::vector<Rgb> scaled;                // fit.width x fit.height, what the picture looks like on screen
  SDL_Surface* scaled_surface = nullptr;  // `scaled` as a surface to convert from; owned
  std::vector<std::uint8_t> picture;      // what the window shows, palette indices
  std::vector<PixelRect> areas;           // this frame's changed areas on screen, picture-relative
  std::vector<SDL_Rect> rects;            // the same in window coordinates, for the display
};

// Takes the window's surface (a new one after a resize). True when it is not
// the one the picture was last drawn on, so everything must be drawn again.
// Throws RunTimeFailure when the window has no surface.
bool TakeWindowSurface(WindowPicture& picture, SDL_Window* window);

// The whole window drawn and shown: black around the picture, the picture.
void PaintWholeWindow(WindowPicture& picture, SDL_Window* window);

// Shows a new 640x350 picture: what changed is drawn and sent.
void PaintChanges(WindowPicture& picture, SDL_Window* window, const std::uint8_t* shown);

void FreeWindowPicture(WindowPicture& picture) noexcept;

}  // namespace console
