/*
 * Runs the full show and the screensaver from start to close-down on a headless device, with input
 * scripted at chosen seconds. The show passes through start notice, intro, star field and exit
 * notice, while the screensaver goes straight to the star field. The tests tell these stages apart
 * by display mode and time in the recorded frames, then check the returned status, the tones and
 * the final console state. Input must be scripted before the run, which returns only when the show
 * is over.
 */
#include "starfield/driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/headless/headless_device.h"

namespace {

using console::Console;
using console::DisplayMode;
using console::HeadlessDevice;

// Gives -1 when no graphics frame was shown, which no caller accepts as a valid time.
double FirstGraphicsFrame(const HeadlessDevice& device) {
  for (const auto& frame : device.frames()) {
    if (frame.mode == DisplayMode::Graphics) return frame.time;
  }
  return -1;
}

std::size_t GraphicsFrames(const HeadlessDevice& device) {
  return static_cast<std::size_t>(std::count_if(device.frames().begin(), device.frames().end(),
                                                [](const auto& f) { return f.mode == DisplayMode::Graphics; }));
}

// Checks the state after a run, whichever way it ended. A failed ASSERT leaves this helper at the
// first wrong cell and skips the close count, but the calling test carries on.
void ExpectClosedDownToText(const Console& screen, const HeadlessDevice& device) {
  const console::Adapter& adapter = screen.adapter();
  EXPECT_EQ(adapter.mode, DisplayMode::Text);
  EXPECT_EQ(adapter.foreground, 7);
  for (const auto& cell : adapter.text) ASSERT_EQ(cell, (console::TextCell{' ', 7, 0}));
  EXPECT_EQ(device.times_closed(), 1);
}

TEST(Driver, WithNoKeyTheNoticeIntroAndStarFieldFollowAfter5Plus20Plus10Seconds) {
  HeadlessDevice device;
  // No key comes during the notice or the intro, so both run to their limits: 5 + 20 + 10 = 35.
  // The star field then lasts until 40, five seconds at 30 frames each.
  device.ScriptText(40, "q");    // ends the star field
  device.ScriptText(100, "\r");  // ends the exit notice
  Console screen(device);
  const Ending ending = RunProgram(screen);
  EXPECT_EQ(ending.status, 0);
  EXPECT_TRUE(ending.failure.empty());
  EXPECT_NEAR(FirstGraphicsFrame(device), 35, 1e-6);
  // The intro is recognised by its panel's top-left corner at row 9, column 19.
  const auto intro = std::find_if(device.frames().begin(), device.frames().end(), [](const auto& f) {
    return f.mode == DisplayMode::Text && console::CellAt(f.text, 9, 19).glyph == 0xC9;
  });
  ASSERT_NE(intro, device.frames().end());
  EXPECT_NEAR(intro->time, 25, 1e-6);
  EXPECT_NEAR(GraphicsFrames(device), 5 * 30, 3);
  EXPECT_EQ(device.frames().back().mode, DisplayMode::Text) << "the exit notice";
  // The exit notice has no time limit, so the run lasts until the key at 100.
  EXPECT_DOUBLE_EQ(device.now(), 100);
  EXPECT_TRUE(device.tones().empty());
  ExpectClosedDownToText(screen, device);
}

TEST(Driver, AKeyThatEndsTheIntroDoesNotAlsoEndTheStarField) {
  HeadlessDevice device;
  device.ScriptText(6, " ");   // ends the notice's wait
  device.ScriptText(8, " ");   // ends the intro's wait
  device.ScriptText(11, "x");  // ends the star field
  device.ScriptText(12, "y");  // ends the exit notice
  Console screen(device);
  EXPECT_EQ(RunProgram(screen).status, 0);
  EXPECT_NEAR(FirstGraphicsFrame(device), 8, 1e-6);
  // From 8 to 11 seconds gives about 90 frames. Had the key at 8 been left in the queue, the star
  // field would have stopped almost at once.
  EXPECT_NEAR(GraphicsFrames(device), 3 * 30, 3);
  EXPECT_EQ(screen.keys_waiting(), 0u) << "the exit notice consumed its key";
}

TEST(Driver, ADisplayWithoutGraphicsBeepsOnceAndClosesDownLikeTheNormalEnding) {
  HeadlessDevice device(HeadlessDevice::Options{.graphics = false});
  // The two keys end the notice and the intro, so the switch to graphics is tried at 7 seconds.
  // None is scripted after that: this ending must not wait for one.
  device.ScriptText(6, " ");
  device.ScriptText(7, " ");
  Console screen(device);
  const Ending ending = RunProgram(screen);
  EXPECT_EQ(ending.status, 1);
  EXPECT_NE(ending.failure.find("graphics"), std::string::npos) << ending.failure;
  ASSERT_EQ(device.tones().size(), 1u);
  EXPECT_EQ(device.tones()[0].frequency, 2000);
  EXPECT_NEAR(device.tones()[0].seconds, 1 / 18.2, 1e-9);
  // The time from the start of the tone to the end of the run equals the tone's length, about
  // 0.055 seconds, so closing down does not cut it off.
  EXPECT_NEAR(device.now() - device.tones()[0].time, 1 / 18.2, 1e-9) << "the beep is heard to its end";
  EXPECT_EQ(GraphicsFrames(device), 0u);
  ExpectClosedDownToText(screen, device);
}

TEST(Driver, ClosingTheWindowEndsThroughTheNormalCloseDown) {
  HeadlessDevice device;
  // Three seconds falls while the start notice is still adding panels, so the close must break off
  // the reveal itself.
  device.ScriptClose(3);
  Console screen(device);
  const Ending ending = RunProgram(screen);
  EXPECT_EQ(ending.status, 0);
  EXPECT_TRUE(device.tones().empty());
  ExpectClosedDownToText(screen, device);
}

// The pointers refer to the device's own record, so take the list after the run and do not use it
// once the device is gone.
std::vector<const console::ShownFrame*> GraphicsFrameList(const HeadlessDevice& device) {
  std::vector<const console::ShownFrame*> frames;
  for (const auto& frame : device.frames()) {
    if (frame.mode == DisplayMode::Graphics) frames.push_back(&frame);
  }
  return frames;
}

TEST(Screensaver, ShowsTheShowsStarFieldFrameForFrameForTheSameSeed) {
  // The sum below relies on a default device starting at noon. With the star field beginning at 35
  // seconds, the seed time is 43200 + 35 = 43235 seconds into the day.
  constexpr double kNoon = 12 * 3600.0;
  HeadlessDevice show;
  show.ScriptText(40, "q");
  show.ScriptText(41, "\r");
  Console show_screen(show);
  ASSERT_EQ(RunProgram(show_screen).status, 0);
  const double seeded_at = FirstGraphicsFrame(show);  // the show seeds just before graphics mode
  ASSERT_GT(seeded_at, 0);

  // Started at the time of day the show seeded at, the screensaver draws the same random field.
  HeadlessDevice saver(HeadlessDevice::Options{.time_of_day_at_start = kNoon + seeded_at});
  // The saver's clock starts at 0 where the show's stood at 35, so its key moves from 40 to 5 and
  // both fields run equally long.
  saver.ScriptText(40 - seeded_at, "q");
  Console saver_screen(saver);
  const Ending ending = RunScreensaver(saver_screen);
  EXPECT_EQ(ending.status, 0);

  const auto shown = GraphicsFrameList(show);
  const auto saved = GraphicsFrameList(saver);
  ASSERT_EQ(saved.size(), shown.size());
  // Keeps the comparison from passing on empty or very short lists.
  ASSERT_GT(saved.size(), 100u);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    ASSERT_EQ(saved[i]->pixels, shown[i]->pixels) << "frame " << i;
    // Times are compared after taking off the show's head start.
    ASSERT_NEAR(saved[i]->time, shown[i]->time - seeded_at, 1e-9) << "frame " << i << " paced as in the show";
  }
}

TEST(Screensaver, TheFirstShownFrameIsTheStarFieldAndNoTextScreenComesBeforeIt) {
  HeadlessDevice device;
  device.ScriptText(2, "q");
  Console screen(device);
  EXPECT_EQ(RunScreensaver(screen).status, 0);
  ASSERT_FALSE(device.frames().empty());
  EXPECT_EQ(device.frames().front().mode, DisplayMode::Graphics);
  // The star field must be up at time 0, with no delay before it.
  EXPECT_DOUBLE_EQ(device.frames().front().time, 0);
  EXPECT_EQ(device.frames().back().mode, DisplayMode::Graphics) << "no exit notice";
  EXPECT_TRUE(device.tones().empty());
  ExpectClosedDownToText(screen, device);
}

// What ends the screensaver, and when: any key (a shift alone too), the mouse, a closed window.
TEST(Screensaver, AnyKeyTheMouseOrACloseEndItWithinAFrame) {
  // Each entry pairs a name for failure messages with a function that scripts its event at a given
  // time. The lambdas capture nothing, so they convert to plain function pointers.
  const struct {
    const char* what;
    void (*script)(HeadlessDevice&, double);
    bool flushed_at_start = true;  // one waiting at the start does not end it, as in the show
  } endings[] = {
      {"a letter", [](HeadlessDevice& d, double at) { d.ScriptText(at, "a"); }},
      {"an extended key",
       [](HeadlessDevice& d, double at) { d.ScriptKey(at, console::PcKeyFor(console::NamedKey::F5)); }},
      {"Ctrl+C", [](HeadlessDevice& d, double at) { d.ScriptKey(at, console::CharacterKey(console::kCtrlC)); }},
      {"a shift alone", [](HeadlessDevice& d, double at) { d.ScriptModifierDown(at); }},
      {"the mouse", [](HeadlessDevice& d, double at) { d.ScriptPointer(at); }},
      {"a closed window", [](HeadlessDevice& d, double at) { d.ScriptClose(at); }, false},
  };
  for (const auto& ending : endings) {
    HeadlessDevice device;
    // The same event is also sent at time 0. If that one counted, the run would end near 0 instead
    // of 3.01. A close does end the run whenever it comes, so it is sent just once.
    if (ending.flushed_at_start) ending.script(device, 0);
    ending.script(device, 3.01);
    Console screen(device);
    EXPECT_EQ(RunScreensaver(screen).status, 0) << ending.what;
    // The event lands just after the frame at 3.0 seconds and may be noticed as late as the next
    // one, near 3.033, hence a tolerance of one frame.
    EXPECT_NEAR(device.now(), 3.01, 1.0 / 30 + 1e-9) << ending.what;
    EXPECT_NEAR(GraphicsFrames(device), 3 * 30, 2) << ending.what;
    ExpectClosedDownToText(screen, device);
  }
}

TEST(Screensaver, ADisplayWithoutGraphicsIsTheFailureEnding) {
  HeadlessDevice device(HeadlessDevice::Options{.graphics = false});
  // With no input scripted, the run has to end by itself.
  Console screen(device);
  const Ending ending = RunScreensaver(screen);
  EXPECT_EQ(ending.status, 1);
  EXPECT_EQ(device.tones().size(), 1u);
  ExpectClosedDownToText(screen, device);
}

TEST(Driver, TheSharedTextsAreTheProgramsOwn) {
  const SharedTexts texts = SetSharedTexts();
  EXPECT_EQ(texts.TitleText, "Velmorandistrel");
  EXPECT_EQ(texts.VersionText, "Version 1.1");
  // This is the 12-character date whose length fixes its starting column on the intro card.
  EXPECT_EQ(texts.DateText, "May 31, 1993");
  EXPECT_FALSE(texts.ContactText.empty());
}

}  // namespace
