/*
 * Checks how the user's choice, the terminal's features, the locale and a known pixel size lead
 * ChooseGraphics to a style. Left to itself, it takes pixels where they can work and otherwise
 * characters that suit the terminal. A style the user insists on is kept, even on a terminal that
 * could show pictures, or refused with a UsageFailure whose exact text is compared.
 */
#include "console/terminal/terminal_graphics.h"

#include <gtest/gtest.h>

#include <string>

#include "console/failure.h"

namespace console {
namespace {

TerminalFeatures Family(TerminalFamily family) {
  // The other features keep their defaults; a test switches on what its terminal reports.
  TerminalFeatures features;
  features.family = family;
  return features;
}

TEST(ChooseGraphics, TheAutomaticChoice) {
  TerminalFeatures kitty = Family(TerminalFamily::Kitty);
  kitty.kitty_graphics = true;
  TerminalFeatures vt340 = Family(TerminalFamily::Xterm);
  vt340.sixel = true;
  struct Case {
    const char* what;
    TerminalFeatures features;
    bool utf8;
    bool pixel_size_known;
    GraphicsStyle style;
  };
  // Pixels come first, then the locale, then the family: sixel wins without UTF-8, since it is no
  // text, while the Linux console without UTF-8 drops from Blocks to Ascii. Kitty pictures also
  // need the pixel size, so without it the same terminal gets Braille.
  const Case cases[] = {
      {"kitty graphics", kitty, true, true, GraphicsStyle::Kitty},
      {"kitty graphics without the size in pixels", kitty, true, false, GraphicsStyle::Braille},
      {"sixel", vt340, true, true, GraphicsStyle::Sixel},
      {"sixel without UTF-8: still pixels", vt340, false, true, GraphicsStyle::Sixel},
      {"xterm without pixels", Family(TerminalFamily::Xterm), true, true, GraphicsStyle::Braille},
      {"an unknown terminal", Family(TerminalFamily::Other), true, false, GraphicsStyle::Braille},
      {"the Linux console", Family(TerminalFamily::LinuxConsole), true, false, GraphicsStyle::Blocks},
      {"rxvt-unicode", Family(TerminalFamily::Rxvt), true, false, GraphicsStyle::Blocks},
      {"no UTF-8", Family(TerminalFamily::LinuxConsole), false, false, GraphicsStyle::Ascii},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseGraphics(GraphicsChoice::Automatic, c.features, c.utf8, c.pixel_size_known), c.style) << c.what;
  }
}

TEST(ChooseGraphics, AnInsistingChoiceIsKeptOrRefusedWithTheReason) {
  TerminalFeatures kitty = Family(TerminalFamily::Kitty);
  kitty.kitty_graphics = true;
  EXPECT_EQ(ChooseGraphics(GraphicsChoice::Blocks, kitty, true, true), GraphicsStyle::Blocks);
  EXPECT_EQ(ChooseGraphics(GraphicsChoice::Ascii, kitty, true, true), GraphicsStyle::Ascii);
  struct Case {
    GraphicsChoice choice;
    TerminalFeatures features;
    bool utf8;
    bool pixel_size_known;
    const char* reason;
  };
  // In the multiplexer row kitty graphics are not switched on either, so the multiplexer's reason
  // has to come before the missing protocol's.
  const Case cases[] = {
      {GraphicsChoice::Sixel, kitty, true, true, "--graphics=sixel: the terminal did not report sixel graphics"},
      {GraphicsChoice::Kitty, Family(TerminalFamily::Xterm), true, true,
       "--graphics=kitty: the terminal did not report the kitty graphics protocol"},
      {GraphicsChoice::Kitty, kitty, true, false,
       "--graphics=kitty: the terminal did not tell the size of its cells in pixels"},
      {GraphicsChoice::Kitty, Family(TerminalFamily::Multiplexer), true, true,
       "--graphics=kitty: no pictures inside tmux or screen"},
      {GraphicsChoice::Braille, kitty, false, true, "--graphics=braille: the locale is not UTF-8"},
      {GraphicsChoice::Blocks, kitty, false, true, "--graphics=blocks: the locale is not UTF-8"},
  };
  for (const Case& c : cases) {
    try {
      ChooseGraphics(c.choice, c.features, c.utf8, c.pixel_size_known);
      // Reached only when nothing was thrown; an exception of another type leaves the test body
      // and fails it too.
      ADD_FAILURE() << c.reason << ": accepted";
    } catch (const UsageFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.reason);
    }
  }
}

}  // namespace
}  // namespace console
