/*
 * Checks where a picture is placed in a terminal of a given size, and which bytes a
 * TerminalRenderer puts out for pictures and for text. An Adapter is drawn on, made into a shown
 * picture by Shown or a PictureStage, and rendered to a string that is searched for escape
 * sequences. The renderer remembers what it showed last, so the order of the Render calls within a
 * test matters: the same picture again gives an empty frame, and going from a picture to text has
 * to clear the picture away.
 */
#include "console/terminal/terminal_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "console/terminal/terminal_render.h"
#include "tests/console/shown.h"

namespace console {
namespace {

// Goes on one character after each hit and not after its whole length, so overlapping hits count
// as well: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(PlanPicture, KittyPlacesThePictureToThePixelSixelOnACellCornerAboveTheLastRow) {
  struct Case {
    const char* what;
    PixelArea area;
    GraphicsStyle style;
    PixelRect rect;
    PicturePlace place;
  };
  // Kitty takes an offset within the cell: with cells of 9x20 the left edge 40 is column 4 and 4
  // pixels more, and the top 10 is row 0 and 10 more. Sixel starts on a cell corner, so 54 is 6
  // whole columns of 9, and its height 456 is 24 rows of 19, which leaves the last of the 25 rows
  // free. In the last case 1280x960 would pass the limit of 1000, so the picture stays at 640x480.
  const Case cases[] = {
      {"kitty, 80x25 cells of 9x20", {{80, 25, 720, 500}}, GraphicsStyle::Kitty, {40, 10, 640, 480}, {0, 4, 4, 10}},
      {"sixel, 80x25 cells of 9x19", {{80, 25, 720, 475}}, GraphicsStyle::Sixel, {54, 0, 608, 456}, {0, 6, 0, 0}},
      {"kitty, 200x60 cells of 9x20",
       {{200, 60, 1800, 1200}},
       GraphicsStyle::Kitty,
       {260, 120, 1280, 960},
       {6, 28, 8, 0}},
      {"sixel, 200x60 cells, at most 1000x1000 in a picture",
       {{200, 60, 1800, 1200}, 1000, 1000},
       GraphicsStyle::Sixel,
       {576, 340, 640, 480},
       {17, 64, 0, 0}},
  };
  for (const Case& c : cases) {
    const PicturePlan plan = PlanPicture(c.area, c.style);
    EXPECT_EQ(plan.rect, c.rect) << c.what;
    EXPECT_EQ(plan.place.row, c.place.row) << c.what;
    EXPECT_EQ(plan.place.column, c.place.column) << c.what;
    EXPECT_EQ(plan.place.x_offset, c.place.x_offset) << c.what;
    EXPECT_EQ(plan.place.y_offset, c.place.y_offset) << c.what;
  }
}

// Only the first star moves with x; the second stays at 5, 7. Equal arguments therefore give equal
// pictures, and different ones a picture that differs in a single star.
Adapter Stars(int x) {
  Adapter adapter;
  SetGraphicsPages(adapter, 0, 0);
  SetPixel(adapter, x, 100, 15);
  SetPixel(adapter, 5, 7, 8);
  return adapter;
}

TEST(TerminalRendererPixels, KittyFramesReplaceOneImageAndTextDeletesIt) {
  TerminalRenderer renderer;
  TerminalTraits traits{ColourMode::TrueColour, true, true, GraphicsStyle::Kitty};
  const TerminalSize size{80, 25, 720, 500};
  const std::string first = renderer.Render(Shown(Stars(10)), size, traits);
  EXPECT_TRUE(first.starts_with("\x1b[?2026h"));
  EXPECT_TRUE(first.ends_with("\x1b[?2026l"));
  EXPECT_EQ(Count(first, "\x1b[2J"), 1) << "the cells under the picture cleared once";
  EXPECT_EQ(Count(first, "a=T,f=100,i=1640350,p=1,q=2"), 1);
  EXPECT_EQ(renderer.Render(Shown(Stars(10)), size, traits), "") << "the same picture is not sent again";
  // Moving one star by a pixel is enough to make a new frame. The cells beneath are still blank
  // from the first frame, so no second clear is expected.
  const std::string next = renderer.Render(Shown(Stars(11)), size, traits);
  EXPECT_EQ(Count(next, "a=T,f=100,i=1640350,p=1,q=2"), 1) << "the same image and placement, replaced in place";
  EXPECT_EQ(Count(next, "\x1b[2J"), 0);

  Adapter text;
  SetTextMode(text);
  WriteText(text, "Press any key");
  const std::string back = renderer.Render(Shown(text), size, traits);
  EXPECT_NE(back.find(kKittyDeleteImage), std::string::npos);
  EXPECT_LT(back.find(kKittyDeleteImage), back.find("\x1b[2J"));
  EXPECT_EQ(Count(back, "\x1b_Ga=T"), 0);
  EXPECT_NE(back.find("Press any key"), std::string::npos);
}

TEST(TerminalRendererPixels, SixelFramesAreWholePicturesAndTextClearsThem) {
  TerminalRenderer renderer;
  TerminalTraits traits{ColourMode::Xterm256, true, false, GraphicsStyle::Sixel};
  const TerminalSize size{100, 32, 600, 416};
  const std::string first = renderer.Render(Shown(Stars(10)), size, traits);
  EXPECT_EQ(first.find("\x1b[?2026"), std::string::npos) << "no synchronized output where it is unknown";
  EXPECT_EQ(Count(first, "\x1bP0;1;0q"), 1);
  EXPECT_EQ(Count(renderer.Render(Shown(Stars(12)), size, traits), "\x1bP0;1;0q"), 1);
  Adapter text;
  SetTextMode(text);
  EXPECT_EQ(Count(renderer.Render(Shown(text), size, traits), "\x1b[2J"), 1);
}

// A device that hands the renderer a star field's lit pixels alone (no
// picture kept) gets the very frames it gets from the whole picture.
TEST(TerminalRendererPixels, SixelFramesFromLitPixelsAloneAreThoseOfTheWholePicture) {
  const TerminalTraits traits{ColourMode::Xterm256, true, false, GraphicsStyle::Sixel};
  const TerminalSize size{100, 32, 600, 416};
  // Two renderers, because each compares with its own last frame; a shared one would find the
  // second picture unchanged and send nothing.
  TerminalRenderer from_whole;
  TerminalRenderer from_lit;
  PictureStage whole_stage;
  PictureStage lit_stage;
  // A first picture, a change, a repeat and a star far to the right, so the two have to agree on
  // unchanged frames as well as on changed ones.
  for (const int x : {10, 12, 12, 300}) {
    const Adapter adapter = Stars(x);
    const ShownPicture& lit_alone = lit_stage.Prepare(adapter, PictureParts::LitPixels);
    ASSERT_TRUE(lit_alone.pixels.empty());
    EXPECT_EQ(from_lit.Render(lit_alone, size, traits), from_whole.Render(whole_stage.Prepare(adapter), size, traits))
        << x;
  }
}

TEST(TerminalRendererPixels, TextIsAPictureOnlyWhereTheTerminalHasFewerThan80x25Cells) {
  Adapter text;
  SetTextMode(text);
  SetColors(text, 14, 1);
  WriteText(text, "Press any key");
  const TerminalTraits traits{ColourMode::TrueColour, true, true, GraphicsStyle::Kitty};
  TerminalRenderer renderer;
  // 540x400 pixels over 60x20 cells is 9x20 a cell: too few cells for 80x25 text, but a size in
  // pixels is known, so a picture can hold the whole screen and nothing is clipped.
  const std::string small = renderer.Render(Shown(text), TerminalSize{60, 20, 540, 400}, traits);
  EXPECT_EQ(Count(small, "a=T,f=100"), 1) << "the whole screen as a picture";
  EXPECT_EQ(small.find("Press any key"), std::string::npos);
  EXPECT_FALSE(renderer.text_clipped());
  // Redraw is given no picture. It shows the last rendered one again at the new size, which is now
  // large enough for text in cells.
  const std::string grown = renderer.Redraw(TerminalSize{80, 25, 720, 500}, traits);
  EXPECT_NE(grown.find(kKittyDeleteImage), std::string::npos);
  EXPECT_NE(grown.find("Press any key"), std::string::npos) << "cells again, in the terminal's own font";
}

TEST(TerminalRendererPixels, WithoutTheSizeInPixelsGraphicsStayCells) {
  TerminalRenderer renderer;
  TerminalTraits traits{ColourMode::Xterm256, true, true, GraphicsStyle::Kitty};
  // Zeros stand for a size in pixels that is not known. The traits still offer kitty graphics, but
  // without that size no picture can be placed.
  const std::string frame = renderer.Render(Shown(Stars(10)), TerminalSize{80, 25, 0, 0}, traits);
  EXPECT_EQ(frame.find("\x1b_G"), std::string::npos);
  // E2 A0 are the first two of the three UTF-8 bytes of U+2800 to U+283F, which are braille
  // patterns.
  EXPECT_NE(frame.find("\xe2\xa0"), std::string::npos) << "braille";
}

}  // namespace
}  // namespace console
