#include "console/terminal/terminal_setup.h"

#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>

#include "console/terminal/kitty_keys.h"
#include "console/terminal/terminal_colours.h"
#include "console/terminal/terminal_graphics.h"
#include "console/terminal/terminal_kitty.h"

namespace console {
namespace {

// The flags on the keyboard protocol's stack for this screen, and taken off again.
constexpr char kPushKeyboardFlags[] = "\x1b[>31u";
static_assert(kKittyKeyboardFlags == 31, "the push sends the flags in decimal");
constexpr char kPopKeyboardFlags[] = "\x1b[<u";

}  // namespace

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
  if (traits.graphics == GraphicsStyle::Sixel) {
    traits.picture_max_width = features.sixel_max_width;
    traits.picture_max_height = features.sixel_max_height;
  }
  return traits;
}

TerminalSize TerminalSizeNow(const TerminalFeatures& features) {
  winsize window{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &window) != 0) {
    return TerminalSize{};
  }
  if (window.ws_col == 0 || window.ws_row == 0) return TerminalSize{};
  if ((window.ws_xpixel == 0 || window.ws_ypixel == 0) && features.cell_pixel_width > 0) {
    return TerminalSize{window.ws_col, window.ws_row, window.ws_col * features.cell_pixel_width,
                        window.ws_row * features.cell_pixel_height};
  }
  return TerminalSize{window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel};
}

void KeepCellSize(TerminalFeatures& features, TerminalSize size) {
  if (features.cell_pixel_width > 0 || features.window_pixel_width <= 0 || size.columns <= 0 || size.rows <= 0) {
    return;
  }
  features.cell_pixel_width = features.window_pixel_width / size.columns;
  features.cell_pixel_height = features.window_pixel_height / size.rows;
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
