/*
 * Settles how pictures are drawn from the user's choice and what the terminal reported. A named
 * choice is either returned unchanged or refused with an exception, never swapped for another
 * style; Automatic alone leaves the switch and takes the first style whose needs are met.
 */
#include "console/terminal/terminal_graphics.h"

#include <string>

#include "console/failure.h"

namespace console {
namespace {

[[noreturn]] void Unusable(const char* choice, const std::string& why) {
  throw UsageFailure(std::string("--graphics=") + choice + ": " + why);
}

// The first failed check gives the message, so inside a multiplexer that is the reason named, even
// when found is false too.
void RequirePixels(const char* choice, const TerminalFeatures& features, bool found, const char* what,
                   bool pixel_size_known) {
  if (features.family == TerminalFamily::Multiplexer) Unusable(choice, "no pictures inside tmux or screen");
  if (!found) Unusable(choice, std::string("the terminal did not report ") + what);
  if (!pixel_size_known) Unusable(choice, "the terminal did not tell the size of its cells in pixels");
}

}  // namespace

GraphicsStyle ChooseGraphics(GraphicsChoice choice, const TerminalFeatures& features, bool utf8,
                             bool pixel_size_known) {
  switch (choice) {
    case GraphicsChoice::Kitty:
      RequirePixels("kitty", features, features.kitty_graphics, "the kitty graphics protocol", pixel_size_known);
      return GraphicsStyle::Kitty;
    case GraphicsChoice::Sixel:
      RequirePixels("sixel", features, features.sixel, "sixel graphics", pixel_size_known);
      return GraphicsStyle::Sixel;
    case GraphicsChoice::Braille:
      if (!utf8) Unusable("braille", "the locale is not UTF-8");
      return GraphicsStyle::Braille;
    case GraphicsChoice::Blocks:
      if (!utf8) Unusable("blocks", "the locale is not UTF-8");
      return GraphicsStyle::Blocks;
    case GraphicsChoice::Ascii: return GraphicsStyle::Ascii;
    case GraphicsChoice::Automatic: break;
  }
  // Without a known cell size both pixel styles are passed over: a UTF-8 terminal with
  // kitty_graphics set can still end at Braille.
  if (pixel_size_known && features.kitty_graphics) return GraphicsStyle::Kitty;
  if (pixel_size_known && features.sixel) return GraphicsStyle::Sixel;
  // Must precede the family test: a Linux console without UTF-8 gets Ascii, not Blocks.
  if (!utf8) return GraphicsStyle::Ascii;
  // Their usual fonts have no braille, and they fall back on no other font.
  if (features.family == TerminalFamily::LinuxConsole || features.family == TerminalFamily::Rxvt) {
    return GraphicsStyle::Blocks;
  }
  return GraphicsStyle::Braille;
}

}  // namespace console
