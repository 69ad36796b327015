/*
 * Picks a colour depth from two environment strings, and turns palette colours into the numbers
 * that the 256-colour and the 8- or 16-colour modes use. The functions share no state.
 */
#include "console/terminal/terminal_colours.h"

#include <cstdlib>
#include <string_view>

namespace console {
namespace {

bool IsVtTerminal(std::string_view term) {
  // The digit keeps out names such as "vte-256color", which start alike.
  return term.size() > 2 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first: without it the subtraction could wrap and substr throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

ColourMode ColourModeFor(const char* term, const char* colorterm) {
  const std::string_view name = term != nullptr ? term : "";
  // The name is tested before COLORTERM, so "-16color" wins even over "truecolor".
  if (EndsWith(name, "-16color")) return ColourMode::Ansi16;
  if (EndsWith(name, "-8color") || name == "linux" || name == "ansi" || name == "cons25" || IsVtTerminal(name)) {
    return ColourMode::Ansi8;
  }
  const std::string_view depth = colorterm != nullptr ? colorterm : "";
  if (depth == "truecolor" || depth == "24bit") return ColourMode::TrueColour;
  return ColourMode::Xterm256;
}

int NearestXterm256(Rgb colour) {
  // Entries 0-15 are left out: terminals let users change them.
  static constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};
  auto distance = [&](int r, int g, int b) {
    return (r - colour.r) * (r - colour.r) + (g - colour.g) * (g - colour.g) + (b - colour.b) * (b - colour.b);
  };
  auto nearest_level = [](int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
    }
    return best;
  };
  const int r = nearest_level(colour.r);
  const int g = nearest_level(colour.g);
  const int b = nearest_level(colour.b);
  // 170, 85, 0 takes levels 4, 1, 0: entry 166.
  int best = 16 + 36 * r + 6 * g + b;
  int best_distance = distance(kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  for (int i = 0; i < 24; ++i) {
    const int grey = 8 + 10 * i;
    const int d = distance(grey, grey, grey);
    // A tie keeps the cube entry. Grey 85 is 300 from the cube's 95 but 27 from 88, giving 240.
    if (d < best_distance) {
      best = 232 + i;
      best_distance = d;
    }
  }
  return best;
}

int AnsiColour(std::uint8_t palette_colour) {
  // The PC's colour order is blue-green-red in bits; ANSI's is red-green-blue.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The mask drops the bright bit: 12 and 4 both give 1.
  return kAnsi[palette_colour & 7];
}

}  // namespace console
