#include "console/terminal/terminal_setup.h"

#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>

#include "console/terminal/kitty_keys.h"
#include "console/terminal/terminal_colours.h"
#include "console/terminal/terminal_graphics.h"
#include "console/terminal/terminal_kitty.h"

namespace console {
static_assert(kKittyKeyboardFlags == 31, "the push sends the flags in decimal");

std::string EnterSequence(const TerminalFeatures& features) {
  std::string enter = features.alternate_screen ? "\x1b[?1049h" : "";  // saves the cursor too
  enter += "\x1b[?25l\x1b[?7l";
  // Pushed after the screen is entered, so the push lands on the alternate screen's own stack.
  if (features.kitty_keyboard) enter += kPushKeyboardFlags;
  return enter;
}

std::string RestoreSequence(const TerminalFeatures& features, GraphicsStyle graphics) {
  std::string restore;
  // Kitty keeps its images apart from the cells; a cleared screen takes sixel pixels with it.
  if (graphics == GraphicsStyle::Kitty) restore += kKittyDeleteImage;
  restore += "\x1b[0m\x1b[?7h";
  if (graphics == GraphicsStyle::Sixel && features.alternate_screen) restore += "\x1b[2J";
  // Popped before the screen is left, from the stack it was pushed on.
  if (features.kitty_keyboard) restore += kPopKeyboardFlags;
  restore += features.alternate_screen ? "\x1b[?1049l" : "\x1b[2J\x1b[H";
  restore += "\x1b[?25h";
  return restore;
}

TerminalTraits TraitsFor(const TerminalFeatures& features, const ProbeEnvironment& environment, bool utf8,
                         GraphicsChoice choice, bool pixel_size_known) {
  TerminalTraits traits;
  traits.colours =
      ColourModeFor(environment.term.c_str(), environment.colorterm.empty() ? nullptr : environment.colorterm.c_str());
  traits.utf8 = utf8;
  traits.synchronized_output = features.synchronized_output;
  traits.graphics = ChooseGraphics(choice, features, utf8, pixel_size_known);
  traits.picture_max_width = kLargestPictureWidth;
  traits.picture_max_height = kLargestPictureHeight;
  if (traits.graphics == GraphicsStyle::Sixel) {
    if (features.sixel_max_width > 0)
      traits.picture_max_width = std::min(features.sixel_max_width, kLargestPictureWidth);
    if (features.sixel_max_height > 0) {
      traits.picture_max_height = std::min(features.sixel_max_height, kLargestPictureHeight);
    }
  }
  // Other terminals of the kitty graphics protocol may lack its frame editing: they get whole pictures.
  traits.edits_pictures = traits.graphics == GraphicsStyle::Kitty && features.family == TerminalFamily::Kitty;
  return traits;
}

TerminalSize TerminalSizeNow(const TerminalFeatures& features) {
  winsize window{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &window) != 0) {
    return TerminalSize{};
  }
  if (window.ws_col == 0 || window.ws_row == 0) return TerminalSize{};
  if ((window.ws_xpixel == 0 || window.ws_ypixel == 0) && features.cell_pixel_width > 0) {
    return BoundedSize(window.ws_col, window.ws_row, window.ws_col * features.cell_pixel_width,
                       window.ws_row * features.cell_pixel_height);
  }
  return BoundedSize(window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel);
}

TerminalSize BoundedSize(int columns, int rows, int pixel_width, int pixel_height) {
  TerminalSize size{columns, rows, pixel_width, pixel_height};
  if (columns <= 0 || rows <= 0 || pixel_width <= 0 || pixel_height <= 0) {
    size.pixel_width = size.pixel_height = 0;  // no size in pixels at all rather than half of one
    return size;
  }
  // The cells as the terminal says, but none larger than believed: whole
  // cells, so a picture placed by cell and offset lands where it is meant.
  const long long cell_width = std::min<long long>(pixel_width / columns, kLargestCellWidth);
  const long long cell_height = std::min<long long>(pixel_height / rows, kLargestCellHeight);
  if (cell_width < pixel_width / columns || cell_height < pixel_height / rows) {
    size.pixel_width = static_cast<int>(std::min<long long>(cell_width * columns, pixel_width));
    size.pixel_height = static_cast<int>(std::min<long long>(cell_height * rows, pixel_height));
  }
  return size;
}

void KeepCellSize(TerminalFeatures& features, TerminalSize size) {
  if (features.cell_pixel_width > 0 || features.window_pixel_width <= 0 || size.columns <= 0 || size.rows <= 0) {
    return;
  }
  features.cell_pixel_width = std::min(features.window_pixel_width / size.columns, kLargestCellWidth);
  features.cell_pixel_height = std::min(features.window_pixel_height / size.rows, kLargestCellHeight);
}

bool SameTerminalSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void MakeRaw(termios& settings) {
  cfmakeraw(&settings);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

bool LocaleIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

}  // namespace console
