/*
 * Draws the title card in one pass and returns; the wait that keeps it on screen belongs to the
 * caller. The panel has to come first, as its blank interior would wipe out the text.
 */
#include "starfield/intro.h"

#include <string_view>

#include "notice/maker_lines.h"
#include "notice/panels.h"

using console::Console;

namespace {

void WriteAt(Console& console, std::int16_t row, std::int16_t column, std::string_view text) {
  console.Locate(row, column);
  console.WriteText(text);
}

}  // namespace

void ShowIntro(Console& console, const SharedTexts& texts) {
  DrawPanel(console, 19, 9, 61, 18, 5, 0);
  console.SetColors(13);
  WriteAt(console, 10, 24, "V E L M O R A N D I S T R E L !");
  console.SetColors(14);
  WriteAt(console, 12, 32, "Velmorandistrel!");
  WriteAt(console, 13, 33, maker_lines::kByLine);
  // Centred about column 40: a text of 12 characters starts at 40 - 6 = 34.
  WriteAt(console, 14, static_cast<std::int16_t>(40 - static_cast<int>(texts.DateText.size()) / 2), texts.DateText);
  console.SetColors(13);
  WriteAt(console, 16, 32, "For best results,");
  WriteAt(console, 17, 21, "turn off all lights and adjust contrast");
}
