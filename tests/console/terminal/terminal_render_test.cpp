/*
 * Checks what a terminal would show after the renderer's bytes, rather than the bytes alone. A
 * test fills an adapter with text or pixels, RenderInto turns it into escape sequences and feeds
 * them to a ScreenModel, and the model's cells are compared with expected ones, derived from the
 * adapter or drawn by a fresh renderer. The renderer remembers the last frame, so a test of
 * incremental output keeps one renderer and one model together across frames. Redraw takes no
 * adapter and works from the screen of the last Render, so a Render has to come first.
 */
#include "console/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>

#include "console/codepage.h"
#include "tests/console/shown.h"
#include "tests/console/terminal/screen_model.h"

namespace console {
namespace {

// The exact bytes that open and close a synchronized frame. Tests convert them to std::string
// before taking a length, which leaves out the terminating NUL that sizeof would count.
constexpr char kSyncBegin[] = "\x1b[?2026h";
constexpr char kSyncEnd[] = "\x1b[?2026l";

// Synchronized output is on here, so a test of a terminal without it has to clear that field
// itself.
TerminalTraits Traits(ColourMode colours, bool utf8 = true) { return TerminalTraits{colours, utf8, true}; }

// Builds the colour parameters the model should have recorded, without the escape prefix or the
// final "m". In the 16-colour mode the upper half starts at 90: colour 12 gives 90 + 1 = "91". In
// the 8-colour mode colours 8 to 15 share the codes of 0 to 7, so 9 gives "34" just as 1 does, and
// bold has to tell them apart.
std::string ForegroundSgr(ColourMode mode, int colour) {
  const Rgb rgb = kPalette[static_cast<std::size_t>(colour)];
  switch (mode) {
    case ColourMode::TrueColour:
      return "38;2;" + std::to_string(rgb.r) + ";" + std::to_string(rgb.g) + ";" + std::to_string(rgb.b);
    case ColourMode::Xterm256: return "38;5;" + std::to_string(NearestXterm256(rgb));
    case ColourMode::Ansi16:
      return std::to_string((colour >= 8 ? 90 : 30) + AnsiColour(static_cast<std::uint8_t>(colour)));
    case ColourMode::Ansi8: return std::to_string(30 + AnsiColour(static_cast<std::uint8_t>(colour)));
  }
  return {};
}

// Derives the background from the foreground string by raising its first digit. The mask is what
// makes this work in the 16-colour mode: colours 0 to 7 give "3x", which becomes "4x", while a
// "9x" code would turn into ":x".
std::string BackgroundSgr(ColourMode mode, int colour) {
  std::string sgr = ForegroundSgr(mode, colour & 7);  // backgrounds are 0-7
  sgr[0] = static_cast<char>(sgr[0] + 1);             // 38 -> 48, 3x -> 4x
  return sgr;
}

// Renders and feeds the bytes to the model; fails the test on bytes it cannot read.
const std::string& RenderInto(ScreenModel& model, TerminalRenderer& renderer, const Adapter& adapter,
                              const TerminalTraits& traits) {
  // The size comes from the model, so both sides agree on where lines end. The pixel dimensions
  // are zero, which leaves the cell shape to the renderer's default.
  const std::string& bytes = renderer.Render(Shown(adapter), TerminalSize{model.columns(), model.rows(), 0, 0}, traits);
  EXPECT_TRUE(model.Feed(bytes)) << "the renderer wrote something a terminal would misread";
  EXPECT_FALSE(model.synchronized()) << "a frame must end its synchronized update";
  return bytes;
}

// Whether the model shows the adapter's text screen the way it should look:
// centred on black, or its top-left part when the terminal is smaller.
::testing::AssertionResult ShowsText(const ScreenModel& model, const Adapter& adapter, const TerminalTraits& traits) {
  // Integer division puts the odd column or row on the right or bottom: 97 columns leave 17 spare,
  // 8 on the left and 9 on the right. With 60 columns the difference is negative and is clamped to
  // 0, which keeps the top-left part in view.
  const int left = std::max(0, (model.columns() - kTextColumns) / 2);
  const int top = std::max(0, (model.rows() - kTextRows) / 2);
  for (int row = 0; row < model.rows(); ++row) {
    for (int column = 0; column < model.columns(); ++column) {
      const ScreenModel::Cell& shown = model.At(row, column);
      const int text_row = row - top;
      const int text_column = column - left;
      // Cells outside the text screen should be blanks on black. The foreground 7 is only a
      // filler, as the foreground of a blank is not compared.
      TextCell wanted{' ', 7, 0};
      const bool inside = text_row >= 0 && text_row < kTextRows && text_column >= 0 && text_column < kTextColumns;
      // CellAt counts rows and columns from 1, the model from 0.
      if (inside) wanted = CellAt(adapter.text, text_row + 1, text_column + 1);
      const char32_t glyph = traits.utf8 ? Cp437ToUnicode(wanted.glyph) : AsciiLookAlike(wanted.glyph);
      auto failure = [&](const char* what) {
        return ::testing::AssertionFailure() << what << " differs at row " << row << ", column " << column;
      };
      if (shown.glyph != glyph) return failure("the glyph");
      // The background is compared before blanks are skipped, because it is visible even under a
      // space.
      if (shown.background != BackgroundSgr(traits.colours, wanted.background)) return failure("the background");
      // A space shows no foreground, so the renderer may leave any foreground colour or bold in
      // force there and save bytes.
      if (glyph == U' ') continue;
      if (shown.foreground != ForegroundSgr(traits.colours, wanted.foreground)) return failure("the foreground");
      // Only the 8-colour mode needs bold to show brightness; the other modes have separate codes
      // for colours 8 to 15.
      if (traits.colours == ColourMode::Ansi8 && shown.bold != (wanted.foreground >= 8)) return failure("bold");
    }
  }
  return ::testing::AssertionSuccess();
}

// Puts text at both ends of the screen. "end" starts at column 78 of row 25, so its "d" fills the
// bottom-right cell, where a careless write makes a terminal wrap or scroll. The three pieces use
// different backgrounds, so a colour carried over from one to the next would show.
Adapter SampleText() {
  Adapter adapter;
  SetTextMode(adapter);
  SetColors(adapter, 14, 1);
  Locate(adapter, 1, 1);
  WriteText(adapter, "Hi \xC9\xCD\xBB");
  SetColors(adapter, 15, 4);
  Locate(adapter, 25, 78);
  WriteText(adapter, "end");
  SetColors(adapter, 2, 0);
  Locate(adapter, 13, 30);
  WriteText(adapter, "middle \xB0\xB1\xB2\xDB");
  return adapter;
}

// A graphics screen for the tests to light pixels on. They use x from 0 to 639 and y from 0 to
// 349.
Adapter Graphics() {
  Adapter adapter;
  SetGraphicsPages(adapter, 0, 0);
  return adapter;
}

// Returns zero-based (row, column) pairs in reading order, so two lists can be compared with ==
// directly. Colours are left out.
std::vector<std::pair<int, int>> NonBlankCells(const ScreenModel& model) {
  std::vector<std::pair<int, int>> cells;
  for (int row = 0; row < model.rows(); ++row) {
    for (int column = 0; column < model.columns(); ++column) {
      if (model.At(row, column).glyph != U' ') cells.emplace_back(row, column);
    }
  }
  return cells;
}

TEST(TerminalRenderer, ShowsTheTextScreenInOneSynchronizedFrame) {
  TerminalRenderer renderer;
  ScreenModel model(80, 25);
  const Adapter adapter = SampleText();
  const TerminalTraits traits = Traits(ColourMode::TrueColour);
  const std::string bytes = RenderInto(model, renderer, adapter, traits);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(bytes.rfind(kSyncBegin, 0), 0U);
  EXPECT_EQ(bytes.substr(bytes.size() - std::string(kSyncEnd).size()), kSyncEnd);
  EXPECT_EQ(model.At(0, 0).glyph, U'H');
  EXPECT_EQ(model.At(0, 0).foreground, "38;2;255;255;85");
  EXPECT_EQ(model.At(0, 0).background, "48;2;0;0;170");
  // "Hi " takes columns 0 to 2, so byte 0xC9 lands in column 3 and must come out as its Unicode
  // box corner.
  EXPECT_EQ(model.At(0, 3).glyph, U'\u2554');
  EXPECT_EQ(model.At(24, 79).glyph, U'd');
  EXPECT_TRUE(ShowsText(model, adapter, traits));
  EXPECT_FALSE(renderer.text_clipped());
}

TEST(TerminalRenderer, ATerminalWithoutSynchronizedOutputGetsNoneOfItsSequences) {
  TerminalRenderer renderer;
  ScreenModel model(80, 25);
  TerminalTraits traits = Traits(ColourMode::Xterm256);
  traits.synchronized_output = false;
  const std::string bytes = RenderInto(model, renderer, SampleText(), traits);
  // The searched text stops before the final letter, so it finds both the begin and the end
  // sequence.
  EXPECT_EQ(bytes.find("\x1b[?2026"), std::string::npos);
  EXPECT_TRUE(ShowsText(model, SampleText(), traits));
}

// An idle screen should cost no output at all, not even an empty synchronized update. Both modes
// are tried, and the graphics screen has one lit pixel so that there is something to compare with.
TEST(TerminalRenderer, AnUnchangedFrameWritesNothing) {
  for (const bool graphics : {false, true}) {
    TerminalRenderer renderer;
    ScreenModel model(80, 25);
    Adapter adapter = graphics ? Graphics() : SampleText();
    if (graphics) SetPixel(adapter, 100, 100, 15);
    RenderInto(model, renderer, adapter, Traits(ColourMode::Xterm256));
    // The model already shows the frame, so the second call has to return an empty string, which
    // the model must also accept.
    EXPECT_EQ(RenderInto(model, renderer, adapter, Traits(ColourMode::Xterm256)), "") << graphics;
  }
}

TEST(TerminalRenderer, OneChangedCellWritesAFewBytes) {
  TerminalRenderer renderer;
  ScreenModel model(80, 25);
  Adapter adapter = SampleText();
  const TerminalTraits traits = Traits(ColourMode::TrueColour);
  RenderInto(model, renderer, adapter, traits);
  CellAt(adapter.text, 10, 40) = TextCell{'x', 15, 0};
  const std::string bytes = RenderInto(model, renderer, adapter, traits);
  // Thirty bytes hold, for example, a cursor move to 10;40 (8 bytes), a true-colour white
  // foreground (19) and the glyph (1), 28 in all. Naming the black background again as well would
  // add 11 and break the limit, so unchanged colours must be skipped.
  EXPECT_LE(bytes.size(), std::string(kSyncBegin).size() + std::string(kSyncEnd).size() + 30) << bytes;
  EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos) << "no full redraw for one cell";
  EXPECT_TRUE(ShowsText(model, adapter, traits));
}

// Compares with literal strings instead of ForegroundSgr, which calls NearestXterm256 and
// AnsiColour and so would repeat a mistake in them.
TEST(TerminalRenderer, ColoursFollowTheColourMode) {
  struct Case {
    ColourMode mode;
    int colour;
    const char* foreground;
    const char* background;  // of colour & 7
    bool bold;
  };
  // The background column belongs to the low three bits: colour 14 has background 14 & 7 = 6,
  // hence 130 in the 256-colour rows. The 16- and 8-colour codes number blue and red the other way
  // round, so colour 1 becomes 34 and colour 4 becomes 31.
  const Case cases[] = {
      {ColourMode::TrueColour, 1, "38;2;0;0;170", "48;2;0;0;170", false},
      {ColourMode::TrueColour, 6, "38;2;170;85;0", "48;2;170;85;0", false},
      {ColourMode::TrueColour, 13, "38;2;255;85;255", "48;2;170;0;170", false},
      {ColourMode::Xterm256, 0, "38;5;16", "48;5;16", false},
      {ColourMode::Xterm256, 1, "38;5;19", "48;5;19", false},
      {ColourMode::Xterm256, 6, "38;5;130", "48;5;130", false},
      {ColourMode::Xterm256, 7, "38;5;248", "48;5;248", false},
      {ColourMode::Xterm256, 8, "38;5;240", "48;5;16", false},
      {ColourMode::Xterm256, 9, "38;5;63", "48;5;19", false},
      {ColourMode::Xterm256, 14, "38;5;227", "48;5;130", false},
      {ColourMode::Xterm256, 15, "38;5;231", "48;5;248", false},
      {ColourMode::Ansi16, 1, "34", "44", false},  // blue
      {ColourMode::Ansi16, 3, "36", "46", false},  // cyan
      {ColourMode::Ansi16, 4, "31", "41", false},  // red
      {ColourMode::Ansi16, 6, "33", "43", false},  // brown
      {ColourMode::Ansi16, 8, "90", "40", false},
      {ColourMode::Ansi16, 12, "91", "41", false},
      {ColourMode::Ansi16, 15, "97", "47", false},
      {ColourMode::Ansi8, 4, "31", "41", false},
      {ColourMode::Ansi8, 9, "34", "44", true},
      {ColourMode::Ansi8, 14, "33", "43", true},
  };
  for (const Case& c : cases) {
    // A new renderer and model for each case keep colours and bold of the previous case from
    // hiding a missing sequence.
    TerminalRenderer renderer;
    ScreenModel model(80, 25);
    Adapter adapter;
    SetTextMode(adapter);
    CellAt(adapter.text, 1, 1) =
        TextCell{'X', static_cast<std::uint8_t>(c.colour), static_cast<std::uint8_t>(c.colour & 7)};
    CellAt(adapter.text, 1, 2) = TextCell{'Y', 7, 0};  // back to a normal colour: bold must end
    RenderInto(model, renderer, adapter, Traits(c.mode));
    const std::string what =
        "mode " + std::to_string(static_cast<int>(c.mode)) + ", colour " + std::to_string(c.colour);
    EXPECT_EQ(model.At(0, 0).foreground, c.foreground) << what;
    EXPECT_EQ(model.At(0, 0).background, c.background) << what;
    EXPECT_EQ(model.At(0, 0).bold, c.bold) << what;
    EXPECT_FALSE(model.At(0, 1).bold) << what;
  }
}

TEST(TerminalRenderer, ColourModeComesFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColourMode mode;
  };
  // The pairs show which variable wins. A true-colour COLORTERM raises "xterm" and
  // "xterm-256color", but not "xterm-16color" or "linux", whose names already settle a smaller
  // set. An empty COLORTERM counts as unset, and with neither variable set the result is 256
  // colours.
  const Case cases[] = {
      {"xterm-256color", nullptr, ColourMode::Xterm256},
      {"xterm-256color", "truecolor", ColourMode::TrueColour},
      {"xterm", "24bit", ColourMode::TrueColour},
      {"tmux-256color", "", ColourMode::Xterm256},
      {"vte-256color", nullptr, ColourMode::Xterm256},
      {nullptr, nullptr, ColourMode::Xterm256},
      {"screen-16color", nullptr, ColourMode::Ansi16},
      {"xterm-16color", "truecolor", ColourMode::Ansi16},
      {"xterm-8color", nullptr, ColourMode::Ansi8},
      {"linux", nullptr, ColourMode::Ansi8},
      {"linux", "truecolor", ColourMode::Ansi8},
      {"vt100", nullptr, ColourMode::Ansi8},
      {"vt220", nullptr, ColourMode::Ansi8},
      {"ansi", nullptr, ColourMode::Ansi8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourModeFor(c.term, c.colorterm), c.mode)
        << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
  }
}

// Searches all 240 candidates by brute force and requires that none lies closer than the chosen
// one. A tie passes, since the comparison allows equal distances.
TEST(TerminalRenderer, NearestXterm256IsTheClosestOfTheFixedEntries) {
  // xterm's fixed entries: the 6x6x6 cube and the grey ramp.
  auto entry = [](int index) {
    // The ramp has 24 greys, from 8 at index 232 to 238 at index 255.
    if (index >= 232) {
      const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
      return Rgb{grey, grey, grey};
    }
    static constexpr std::uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    // The cube index is a three-digit number in base 6, red first. Index 130 gives 114 = 3*36 +
    // 1*6 + 0, so levels 175, 95, 0, close to the palette's 170, 85, 0.
    const int cube = index - 16;
    return Rgb{kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]};
  };
  auto distance = [](Rgb a, Rgb b) {
    // The 8-bit channels are promoted to int before subtracting, so a negative difference squares
    // correctly, and the largest sum, 3 * 255 * 255 = 195,075, fits.
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
  };
  for (const Rgb colour : kPalette) {
    const int chosen = NearestXterm256(colour);
    // Entries 0 to 15 are excluded because terminals let users recolour them, so their real colour
    // is unknown.
    ASSERT_GE(chosen, 16);
    ASSERT_LE(chosen, 255);
    for (int index = 16; index < 256; ++index) {
      EXPECT_LE(distance(entry(chosen), colour), distance(entry(index), colour))
          << int{colour.r} << "," << int{colour.g};
    }
  }
}

TEST(TerminalRenderer, CentresTheTextScreenOnBlackInALargerTerminal) {
  TerminalRenderer renderer;
  ScreenModel model(100, 30);
  const Adapter adapter = SampleText();
  const TerminalTraits traits = Traits(ColourMode::Xterm256);
  RenderInto(model, renderer, adapter, traits);
  // Twenty spare columns and five spare rows give a left margin of 10 and a top margin of 5 / 2 =
  // 2.
  EXPECT_EQ(model.At(2, 10).glyph, U'H');
  // The margin must be painted in palette black explicitly, since a terminal's default background
  // may be another colour.
  EXPECT_EQ(model.At(0, 0).background, "48;5;16");
  EXPECT_EQ(model.At(29, 99).background, "48;5;16");
  EXPECT_TRUE(ShowsText(model, adapter, traits));
}

TEST(TerminalRenderer, LargeTerminalsAreCentredAndFilledLikeAnyOther) {
  struct Case {
    int columns, rows;
    int top, bottom, left, right;  // where the corner stars land
  };
  // 1600x600 is exactly 4:3 with cells twice as tall as wide, so the stars reach the corners.
  // 2400x600 is 1,440,000 cells; a region of the same 4:1 shape with a million cells is 2000x500,
  // starting at column 200 and row 50. In it 500 rows allow 1333 columns, whose margin is 333, so
  // the stars land in columns 200 + 333 = 533 and 533 + 1332 = 1865.
  const Case cases[] = {
      {1600, 600, 0, 599, 0, 1599},     // 960,000 cells: all of it
      {2400, 600, 50, 549, 533, 1865},  // more than a million: a region of its shape, centred
  };
  for (const Case& c : cases) {
    TerminalRenderer renderer;
    const TerminalTraits traits = Traits(ColourMode::Xterm256);
    ScreenModel text(c.columns, c.rows);
    RenderInto(text, renderer, SampleText(), traits);
    // Limiting the region does not move the text: the margin is (2400 - 80) / 2 = 1160 columns,
    // the same as 200 + (2000 - 80) / 2.
    EXPECT_TRUE(ShowsText(text, SampleText(), traits)) << c.columns;

    Adapter stars = Graphics();
    SetPixel(stars, 0, 0, 15);
    SetPixel(stars, 639, 349, 15);
    ScreenModel field(c.columns, c.rows);
    RenderInto(field, renderer, stars, traits);
    EXPECT_NE(field.At(c.top, c.left).glyph, U' ') << c.columns;
    EXPECT_NE(field.At(c.bottom, c.right).glyph, U' ') << c.columns;
  }
}

// The renderer must keep the whole text screen even when only 60x20 of it fits, because the later
// Redraw has no adapter to read the hidden rows and columns from.
TEST(TerminalRenderer, ASmallTerminalShowsTheTopLeftPartUntilItGrows) {
  TerminalRenderer renderer;
  const Adapter adapter = SampleText();
  const TerminalTraits traits = Traits(ColourMode::TrueColour);
  ScreenModel small(60, 20);
  RenderInto(small, renderer, adapter, traits);
  EXPECT_TRUE(renderer.text_clipped());
  EXPECT_EQ(small.At(0, 0).glyph, U'H');
  EXPECT_TRUE(ShowsText(small, adapter, traits));

  ScreenModel whole(80, 25);
  // The model starts blank, so text that Redraw left out would be missing here. Redraw must also
  // update the clipped flag for the new size.
  EXPECT_TRUE(whole.Feed(renderer.Redraw(TerminalSize{80, 25, 0, 0}, traits)));
  EXPECT_FALSE(renderer.text_clipped());
  EXPECT_TRUE(ShowsText(whole, adapter, traits));
}

TEST(TerminalRenderer, RedrawsInFullAtEverySizeDownToOneCell) {
  for (const bool graphics : {false, true}) {
    TerminalRenderer renderer;
    Adapter adapter = graphics ? Graphics() : SampleText();
    if (graphics) {
      // Lights 18 pixels, x from 0 to 629. The remainder keeps y on the screen: x = 370 gives y =
      // 20.
      for (int x = 0; x < kScreenWidth; x += 37) SetPixel(adapter, x, x % kScreenHeight, 15);
    }
    const TerminalTraits traits = Traits(ColourMode::Xterm256);
    // Gives the renderer the screen that each Redraw below repeats.
    renderer.Render(Shown(adapter), TerminalSize{80, 25, 0, 0}, traits);
    // The sizes include one cell, a single column, a single row and, at the end, a return to the
    // first size, so leftovers from a smaller or larger layout would show.
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{
             {1, 1}, {2, 3}, {79, 24}, {80, 25}, {1, 200}, {300, 1}, {300, 100}, {80, 25}}) {
      ScreenModel model(columns, rows);
      const std::string& bytes = renderer.Redraw(TerminalSize{columns, rows, 0, 0}, traits);
      EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
      EXPECT_TRUE(model.Feed(bytes)) << columns << "x" << rows;
      if (!graphics) {
        EXPECT_TRUE(ShowsText(model, adapter, traits)) << columns << "x" << rows;
      } else {
        // Even when the whole picture shrinks into one cell, lit pixels must survive; skipping
        // pixels while scaling could lose them all.
        EXPECT_FALSE(NonBlankCells(model).empty()) << columns << "x" << rows;
      }
    }
  }
}

// The text is the same in both frames, so a comparison of contents alone would find nothing to
// write. The changed size has to force the clear and the full repaint, which the blank second
// model makes visible.
TEST(TerminalRenderer, ANewSizeRedrawsEverythingEvenInRender) {
  TerminalRenderer renderer;
  const Adapter adapter = SampleText();
  const TerminalTraits traits = Traits(ColourMode::TrueColour);
  renderer.Render(Shown(adapter), TerminalSize{80, 25, 0, 0}, traits);
  ScreenModel bigger(90, 30);
  RenderInto(bigger, renderer, adapter, traits);
  EXPECT_EQ(bigger.clears(), 1);
  EXPECT_TRUE(ShowsText(bigger, adapter, traits));
}

TEST(TerminalRenderer, GraphicsAreaIsTheLargestCentredFourByThree) {
  struct Case {
    TerminalSize size;
    int left, top, columns, rows;
  };
  // With default cells, 25 rows are as tall as 50 columns are wide, and 50 * 4 / 3 rounds to 67
  // columns, leaving (80 - 67) / 2 = 6 on the left. At 80x60 the width limits: 80 columns need a
  // height of 60 column widths, so 30 rows with 15 above. At 800x250 pixels a cell is 10x10, so 25
  // rows need 33 columns. A 1x1 terminal still gets one cell, not zero.
  const Case cases[] = {
      {{80, 25, 0, 0}, 6, 0, 67, 25},  // cells twice as tall as wide: 134x100 dots
      {{200, 60, 0, 0}, 20, 0, 160, 60},   {{80, 60, 0, 0}, 0, 15, 80, 30},  // tall terminal: the width decides
      {{80, 25, 640, 400}, 6, 0, 67, 25},                                    // 8x16-pixel cells are the usual shape
      {{80, 25, 800, 250}, 23, 0, 33, 25},                                   // square cells
      {{1, 1, 0, 0}, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    const CellArea area = GraphicsArea(c.size);
    EXPECT_EQ(area.left, c.left) << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(area.top, c.top) << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(area.columns, c.columns) << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(area.rows, c.rows) << c.size.columns << "x" << c.size.rows;
  }
}

// Follows one pixel through the scaling to its cell, its dot and its colour. The corner pixels
// catch rounding that pushes a star off the edge or into the wrong half of a cell.
TEST(TerminalRenderer, ASingleLitPixelLightsItsBrailleDot) {
  struct Pixel {
    int x, y;
  };
  const Pixel pixels[] = {{0, 0}, {639, 349}, {639, 0}, {0, 349}, {320, 175}, {5, 200}, {400, 3}};
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 25}, {200, 60}}) {
    const CellArea area = GraphicsArea(TerminalSize{columns, rows, 0, 0});
    for (const Pixel pixel : pixels) {
      TerminalRenderer renderer;
      ScreenModel model(columns, rows);
      Adapter adapter = Graphics();
      SetPixel(adapter, pixel.x, pixel.y, 8);  // the dimmest star colour
      RenderInto(model, renderer, adapter, Traits(ColourMode::Xterm256));
      const std::string where = std::to_string(columns) + "x" + std::to_string(rows) + " pixel " +
                                std::to_string(pixel.x) + "," + std::to_string(pixel.y);
      const auto lit = NonBlankCells(model);
      // Stops here on failure, because the next line reads the first entry.
      ASSERT_EQ(lit.size(), 1U) << where;
      const auto [row, column] = lit[0];
      const char32_t glyph = model.At(row, column).glyph;
      // U+2800 is the empty Braille pattern and the low eight bits above it are the dots, so a lit
      // cell must be strictly greater.
      ASSERT_GT(glyph, U'\u2800') << where;
      ASSERT_LE(glyph, U'\u28FF') << where;
      const auto bits = static_cast<unsigned>(glyph - U'\u2800');
      EXPECT_EQ(std::popcount(bits), 1) << where;
      EXPECT_EQ(model.At(row, column).foreground, ForegroundSgr(ColourMode::Xterm256, 8)) << where;
      // The cell is where the pixel lies in proportion, within one cell.
      EXPECT_NEAR(column, area.left + pixel.x * area.columns / kScreenWidth, 1) << where;
      EXPECT_NEAR(row, area.top + pixel.y * area.rows / kScreenHeight, 1) << where;
      // Left dots are bits 0x01, 0x02, 0x04, 0x40; the top row is 0x01 and 0x08.
      const bool left_dot = (bits & 0x47U) != 0;
      if (pixel.x == 0) {
        EXPECT_TRUE(left_dot) << where;
      }
      if (pixel.x == 639) {
        EXPECT_FALSE(left_dot) << where;
      }
      if (pixel.y == 0) {
        EXPECT_NE(bits & 0x09U, 0U) << where;
      }
      if (pixel.y == 349) {
        // 0xC0 covers the two dots of the bottom row, 0x40 on the left and 0x80 on the right.
        EXPECT_NE(bits & 0xC0U, 0U) << where;
      }
      if (pixel.x == 0 && pixel.y == 0) {
        // The two outermost corners get no tolerance: they must hit the first and last cell of the
        // area exactly.
        EXPECT_EQ(std::make_pair(row, column), std::make_pair(area.top, area.left));
      }
      if (pixel.x == 639 && pixel.y == 349) {
        EXPECT_EQ(std::make_pair(row, column), std::make_pair(area.top + area.rows - 1, area.left + area.columns - 1));
      }
    }
  }
}

TEST(TerminalRenderer, EveryDotIsLitWhenEveryPixelIs) {
  // Also for terminals with more dots than the screen has pixels.
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 25}, {200, 60}, {1000, 400}, {7, 3}}) {
    TerminalRenderer renderer;
    ScreenModel model(columns, rows);
    Adapter adapter = Graphics();
    FillRect(adapter, 0, 0, kScreenWidth - 1, kScreenHeight - 1, 7);
    RenderInto(model, renderer, adapter, Traits(ColourMode::TrueColour));
    const CellArea area = GraphicsArea(TerminalSize{columns, rows, 0, 0});
    int wrong = 0;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const bool inside =
            row >= area.top && row < area.top + area.rows && column >= area.left && column < area.left + area.columns;
        // The comparison adds 0 or 1. Counting gives one failure per size instead of up to
        // 400,000, and cells outside the area must stay blank.
        wrong += model.At(row, column).glyph != (inside ? U'\u28FF' : U' ');
      }
    }
    EXPECT_EQ(wrong, 0) << columns << "x" << rows;
  }
}

// At 80x25 a cell covers about 9.5 by 14 pixels, so all three pixels fall into the first one. The
// brightest is set second, so a rule that takes the first or the last pixel would fail.
TEST(TerminalRenderer, ACellTakesTheBrightestColourUnderIt) {
  TerminalRenderer renderer;
  ScreenModel model(80, 25);
  Adapter adapter = Graphics();
  SetPixel(adapter, 0, 0, 8);
  SetPixel(adapter, 1, 1, 15);
  SetPixel(adapter, 2, 2, 1);
  RenderInto(model, renderer, adapter, Traits(ColourMode::TrueColour));
  const auto lit = NonBlankCells(model);
  ASSERT_EQ(lit.size(), 1U);
  EXPECT_EQ(model.At(lit[0].first, lit[0].second).foreground, "38;2;255;255;255");
  EXPECT_EQ(model.At(lit[0].first, lit[0].second).background, "48;2;0;0;0");
}

TEST(TerminalRenderer, WithoutUtf8WritesOnlyPrintableAscii) {
  Adapter text;
  SetTextMode(text);
  // Every code appears twice, in bright white on blue and in grey on black, so control codes and
  // high bytes are all tried as glyphs.
  for (int code = 0; code < 256; ++code) {
    text.text[static_cast<std::size_t>(code)] = TextCell{static_cast<std::uint8_t>(code), 15, 1};
    text.text[static_cast<std::size_t>(code + 256)] = TextCell{static_cast<std::uint8_t>(code), 7, 0};
  }
  Adapter graphics = Graphics();
  // The colours run from 1 to 13 and are never 0, so each pixel set here is lit.
  for (int x = 0; x < kScreenWidth; x += 3) SetPixel(graphics, x, (x * 7) % kScreenHeight, x % 15 + 1);
  for (const Adapter* adapter : {&text, &graphics}) {
    TerminalRenderer renderer;
    ScreenModel model(80, 25);
    const TerminalTraits traits = Traits(ColourMode::Ansi16, false);
    const std::string& bytes = RenderInto(model, renderer, *adapter, traits);
    for (const char byte : bytes) {
      // Plain char may be signed, which would make bytes from 0x80 up negative and spoil the range
      // test.
      const auto value = static_cast<unsigned char>(byte);
      // Besides printable characters only escape, carriage return and line feed may pass, as they
      // steer the terminal.
      ASSERT_TRUE((value >= 0x20 && value < 0x7F) || value == 0x1B || value == '\r' || value == '\n')
          << "byte " << int{value};
    }
    if (adapter == &text) {
      EXPECT_TRUE(ShowsText(model, text, traits));
    } else {
      EXPECT_FALSE(NonBlankCells(model).empty());
    }
  }
}

TEST(TerminalRenderer, AsciiLookAlikesKeepTheShapes) {
  const std::pair<std::uint8_t, char> cases[] = {
      {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xCD, '='}, {0xBA, '|'}, {0xC4, '-'},
      {0xB3, '|'}, {0xC5, '+'}, {0xDA, '+'}, {0xF9, '.'}, {0xFA, '.'}, {0x07, '.'}, {0xDB, '#'},
      {0x82, 'e'}, {0xE1, 'B'}, {0x00, ' '}, {0xFF, ' '}, {'A', 'A'},
  };
  for (const auto& [glyph, look_alike] : cases) EXPECT_EQ(AsciiLookAlike(glyph), look_alike) << int{glyph};
  // The table above checks shapes; this loop checks that no code at all yields a control or
  // non-ASCII character, which would upset the cursor.
  for (int code = 0; code < 256; ++code) {
    const char c = AsciiLookAlike(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
  }
}

// Many frames of random changes, each checked on the model against the
// adapter: the cursor moves, colour skipping and cell reuse must never leave a
// wrong cell behind.
TEST(TerminalRenderer, IncrementalFramesAlwaysLeaveTheRightScreen) {
  const ColourMode modes[] = {ColourMode::TrueColour, ColourMode::Xterm256, ColourMode::Ansi16, ColourMode::Ansi8};
  for (const ColourMode mode : modes) {
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 25}, {97, 31}}) {
      // A fixed seed per mode and size makes a failure repeatable. The generator's output is set
      // by the C++ standard, and plain remainders avoid the library distributions, whose results
      // differ between implementations.
      std::mt19937 random(static_cast<unsigned>(columns * 10 + static_cast<int>(mode)));
      TerminalRenderer renderer;
      ScreenModel model(columns, rows);
      Adapter adapter = SampleText();
      const TerminalTraits traits = Traits(mode);
      for (int frame = 0; frame < 100; ++frame) {
        const int changes = static_cast<int>(random() % 40);
        for (int i = 0; i < changes; ++i) {
          // Clustered changes exercise the short moves; a few glyphs keep runs alike.
          const int row = static_cast<int>(random() % 25);
          const int column = static_cast<int>(random() % 80);
          const std::uint8_t glyphs[] = {' ', 'a', 0xC4, 0xDB, 0xF9, 0x00, 'Z'};
          TextCell& cell = CellAt(adapter.text, row + 1, column + 1);
          cell.glyph = glyphs[random() % 7];
          // Colours change less often than glyphs, so neighbours often share a colour and the
          // renderer gets chances to skip colour codes.
          if (random() % 3 == 0) cell.foreground = static_cast<std::uint8_t>(random() % 16);
          if (random() % 4 == 0) cell.background = static_cast<std::uint8_t>(random() % 8);
        }
        RenderInto(model, renderer, adapter, traits);
        // Stops at the first bad frame, since a wrong cell may stay on the model and make later
        // frames fail too.
        ASSERT_TRUE(ShowsText(model, adapter, traits)) << "mode " << static_cast<int>(mode) << ", frame " << frame;
      }
      EXPECT_EQ(model.clears(), 1) << "only the first frame clears";
    }
  }
}

// Erases and redraws all stars for each frame, so the renderer itself has to work out which cells
// changed.
TEST(TerminalRenderer, MovingStarsRedrawOnlyTheirCells) {
  TerminalRenderer renderer;
  ScreenModel model(80, 25);
  Adapter adapter = Graphics();
  const TerminalTraits traits = Traits(ColourMode::Xterm256);
  for (int frame = 0; frame < 60; ++frame) {
    FillRect(adapter, 0, 0, kScreenWidth - 1, kScreenHeight - 1, 0);
    // Each star moves down 4 pixels per frame and wraps at the bottom. A dot is 3.5 pixels high at
    // this size, so a star often stays in its cell while its dot changes.
    for (int star = 0; star < 30; ++star) SetPixel(adapter, star * 21 + 3, (star * 37 + frame * 4) % kScreenHeight, 15);
    const std::string& bytes = RenderInto(model, renderer, adapter, traits);
    if (frame > 0) {
      EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
    }
    // Every lit cell on the model is a star's cell of this frame.
    TerminalRenderer fresh;
    ScreenModel expected(80, 25);
    RenderInto(expected, fresh, adapter, traits);
    ASSERT_EQ(NonBlankCells(model), NonBlankCells(expected)) << "frame " << frame;
  }
}

// Stars of several colours moving about: each incremental frame must leave the
// very cells (glyph and colour) that a fresh renderer draws, and set each
// colour it uses once, since the cells of one colour go together. A text
// screen in between and a lost screen (a resume) must leave no star behind.
TEST(TerminalRenderer, ColouredStarFramesLeaveTheRightCellsAndSetEachColourOnce) {
  for (const ColourMode mode : {ColourMode::TrueColour, ColourMode::Xterm256, ColourMode::Ansi16, ColourMode::Ansi8}) {
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 25}, {200, 60}}) {
      std::mt19937 random(static_cast<unsigned>(columns + static_cast<int>(mode)));
      TerminalRenderer renderer;
      ScreenModel model(columns, rows);
      Adapter adapter = Graphics();
      const TerminalTraits traits = Traits(mode);
      const int colours[] = {8, 7, 15, 14};
      for (int frame = 0; frame < 40; ++frame) {
        // The text frame goes to the same model, so the graphics frame that follows has to wipe
        // its characters.
        if (frame == 15) RenderInto(model, renderer, SampleText(), traits);
        // The model is not cleared here: it still shows the previous stars, and the renderer, told
        // to forget what is on screen, must repaint over them.
        if (frame == 25) renderer.Invalidate();
        FillRect(adapter, 0, 0, kScreenWidth - 1, kScreenHeight - 1, 0);
        for (int star = 0; star < 120; ++star) {
          SetPixel(adapter, static_cast<int>(random() % kScreenWidth), static_cast<int>(random() % kScreenHeight),
                   colours[random() % 4]);
        }
        // Kept as a copy for the count of colour codes after the comparison.
        const std::string bytes = RenderInto(model, renderer, adapter, traits);
        TerminalRenderer fresh;
        ScreenModel expected(columns, rows);
        RenderInto(expected, fresh, adapter, traits);
        for (int row = 0; row < rows; ++row) {
          for (int column = 0; column < columns; ++column) {
            const ScreenModel::Cell& shown = model.At(row, column);
            const ScreenModel::Cell& wanted = expected.At(row, column);
            ASSERT_EQ(shown.glyph, wanted.glyph) << "frame " << frame << ", row " << row << ", column " << column;
            if (wanted.glyph == U' ') continue;
            ASSERT_EQ(shown.foreground, wanted.foreground)
                << "frame " << frame << ", row " << row << ", column " << column;
            // In the 8-colour mode bold is all that separates colour 7 from 15, so the foreground
            // alone would not prove the colour right.
            ASSERT_EQ(shown.bold, wanted.bold) << "frame " << frame << ", row " << row << ", column " << column;
          }
        }
        std::size_t colour_changes = 0;
        for (std::size_t at = bytes.find("m"); at != std::string::npos; at = bytes.find("m", at + 1)) {
          ++colour_changes;  // "m" ends every SGR and appears nowhere else in a graphics frame
        }
        // The first frame, the one after the text screen and the one after Invalidate are full
        // repaints, which may need further colour codes. In the others there are four star
        // colours, so more than four codes would mean that cells of one colour were not written
        // together.
        if (frame > 0 && frame != 15 && frame != 25) {
          EXPECT_LE(colour_changes, std::size(colours)) << "frame " << frame;
        }
      }
    }
  }
}

}  // namespace
}  // namespace console
