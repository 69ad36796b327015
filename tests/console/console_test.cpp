/*
 * Runs a Console on a headless device with scripted input and simulated time, so that a wait of an
 * hour can be tested to its exact end. A test usually scripts keys for given moments, lets the
 * console wait, and then reads what PollKey returns. The device also keeps a record of its waits,
 * shown frames, tones and closings, from which the tests see how the console used it.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "console/failure.h"
#include "console/headless/headless_device.h"

namespace console {
namespace {

struct ConsoleTest : ::testing::Test {
  // Declared before the console, which is built on it and so must also be destroyed first.
  HeadlessDevice device;
  Console screen{device};
};

// The wait stops at 3 seconds instead of 10 and does not take the key: the first poll still
// returns it and the second finds nothing.
TEST_F(ConsoleTest, SleepOrKeyEndsWhenAKeyGoesDownAndLeavesItWaiting) {
  device.ScriptText(3.0, "a");
  screen.SleepOrKey(10);
  EXPECT_DOUBLE_EQ(device.now(), 3.0);
  EXPECT_EQ(screen.PollKey(), "a");
  EXPECT_EQ(screen.PollKey(), "");
}

// The key is there from the start, so it does not count as one going down during the wait, which
// runs its full 10 seconds.
TEST_F(ConsoleTest, SleepOrKeyIgnoresKeysAlreadyWaiting) {
  device.ScriptText(0.0, "x");
  screen.SleepOrKey(10);
  EXPECT_DOUBLE_EQ(device.now(), 10.0);
  EXPECT_EQ(screen.PollKey(), "x");  // not taken by the wait either
}

TEST_F(ConsoleTest, AModifierAloneEndsTheWaitButQueuesNoKey) {
  device.ScriptModifierDown(2.5);
  screen.SleepOrKey(20);
  EXPECT_DOUBLE_EQ(device.now(), 2.5);
  EXPECT_EQ(screen.PollKey(), "");
}

TEST_F(ConsoleTest, TheMouseNeitherEndsAWaitNorGivesAKey) {
  device.ScriptPointer(2.0);
  screen.SleepOrKey(5);
  EXPECT_DOUBLE_EQ(device.now(), 5.0);
  EXPECT_EQ(screen.PollKey(), "");
}

// Asking also clears the answer, so the second question at the same moment gives false. The
// modifier and the mouse count as activity but queue nothing, which leaves only the letter to
// read.
TEST_F(ConsoleTest, ActivityIsAnyKeyOrTheMouseSinceLastAskedAndLeavesKeysWaiting) {
  EXPECT_FALSE(screen.TakeActivity());
  device.ScriptText(1.0, "k");
  device.ScriptModifierDown(2.0);
  device.ScriptPointer(3.0);
  for (double at : {1.0, 2.0, 3.0}) {
    screen.WaitUntil(at);
    EXPECT_TRUE(screen.TakeActivity()) << "at " << at;
    EXPECT_FALSE(screen.TakeActivity()) << "taken once, at " << at;
  }
  EXPECT_EQ(screen.PollKey(), "k");
}

// Zero means no time limit, not a wait of no length.
TEST_F(ConsoleTest, SleepOrKeyZeroWaitsForAKeyWithNoLimit) {
  device.ScriptText(3600.0, "q");
  screen.SleepOrKey(0);
  EXPECT_DOUBLE_EQ(device.now(), 3600.0);
}

TEST_F(ConsoleTest, WaitsBlockInsteadOfSpinning) {
  screen.SleepOrKey(20);
  // The bound leaves room for a few looks at the device, while a loop that kept checking the time
  // for 20 seconds would go far beyond it.
  EXPECT_LE(device.waits(), 3u);
}

// A frame's poll right after its pacing wait costs the device no second look
// at the keyboard; what arrived during the wait is read all the same, and a
// poll that follows anything else looks again.
TEST_F(ConsoleTest, APollRightAfterAWaitThatReachedItsDeadlineDoesNotLookAgain) {
  device.ScriptText(0.5, "k");
  screen.WaitUntil(1.0);
  const std::size_t waits = device.waits();
  EXPECT_EQ(screen.PollKey(), "k");
  EXPECT_EQ(device.waits(), waits);
  device.ScriptText(1.0, "m");  // typed just as the wait ended: the next look reads it
  EXPECT_EQ(screen.PollKey(), "m");
  EXPECT_EQ(device.waits(), waits + 1);
  EXPECT_TRUE(screen.TakeActivity());  // the keys were activity, and that look was one more
  EXPECT_EQ(device.waits(), waits + 2);
  screen.WaitUntil(2.0);
  const std::size_t after_wait = device.waits();
  EXPECT_FALSE(screen.TakeActivity());  // the screensaver's check after its wait: no look of its own
  EXPECT_EQ(device.waits(), after_wait);
}

TEST_F(ConsoleTest, ExtendedAndControlKeysComeBackAsThePcGaveThem) {
  device.ScriptKey(1, PcKeyFor(NamedKey::F1));
  device.ScriptKey(1, CharacterKey(kCtrlC));
  screen.WaitUntil(1);
  // The length is given because a string made from the literal alone would end at its leading zero
  // byte.
  EXPECT_EQ(screen.PollKey(), std::string("\0\x3B", 2));
  EXPECT_EQ(screen.PollKey(), "\x03");
}

// Twenty letters arrive before anything is read. The first fifteen are kept, a to o, and the later
// ones are lost. The 41 polls are as many as SetUpStarField makes to flush the keys.
TEST_F(ConsoleTest, TheKeyboardBufferHoldsFifteenKeysAndDropsTheRest) {
  device.ScriptText(1, "abcdefghijklmnopqrst");
  screen.WaitUntil(2);
  std::string taken;
  for (int i = 0; i < 41; ++i) taken += screen.PollKey();
  EXPECT_EQ(taken, "abcdefghijklmno");
}

TEST_F(ConsoleTest, TheClockCountsHundredthsSinceMidnight) {
  HeadlessDevice late(HeadlessDevice::Options{.time_of_day_at_start = 86399.995});
  Console console(late);
  // 86399.995 is cut down to hundredths, not rounded up to midnight. The wait of 0.01 then takes
  // the clock to 0.005 past midnight, which reads as 0.
  EXPECT_FLOAT_EQ(console.ClockSeconds(), 86399.99f);
  console.WaitUntil(0.01);
  EXPECT_FLOAT_EQ(console.ClockSeconds(), 0.0f);  // past midnight the time of day restarts
}

// The time of day falls back to 0 five seconds into the wait, so a deadline reckoned from it would
// be missed. With the key at 7 seconds the clock reads 7 - 5 = 2.
TEST_F(ConsoleTest, SleepOrKeyAcrossMidnightEndsOnTime) {
  struct Case {
    const char* what;
    double key_at;  // negative: no key
    double ends_at;
  };
  for (const Case& c : {Case{"no key", -1, 10}, Case{"a key after midnight", 7, 7}}) {
    HeadlessDevice late(HeadlessDevice::Options{.time_of_day_at_start = 86395.0});  // five seconds to midnight
    Console console(late);
    if (c.key_at >= 0) late.ScriptText(c.key_at, "k");
    console.SleepOrKey(10);
    EXPECT_DOUBLE_EQ(late.now(), c.ends_at) << c.what;
    EXPECT_NEAR(console.ClockSeconds(), c.ends_at - 5, 0.01) << c.what;  // the time of day restarted at 0
  }
}

// The first poll shows the new text and the second has nothing to show. The later change is shown
// by the wait, making two frames in all.
TEST_F(ConsoleTest, TheTextScreenIsShownBeforeAPollOnlyWhenItChanged) {
  screen.WriteText("hello");
  screen.PollKey();
  screen.PollKey();
  ASSERT_EQ(device.frames_shown(), 1u);
  EXPECT_EQ(device.frames().back().text[0].glyph, 'h');
  screen.Locate(1, 1);
  screen.WriteText("j");
  screen.SleepOrKey(1);
  EXPECT_EQ(device.frames_shown(), 2u);
}

// The point goes to hidden page 1, so the poll shows nothing new. The switch brings that page up,
// with the point at index 640 + 1.
TEST_F(ConsoleTest, GraphicsIsShownAtEveryPageSwitchAndNotBefore) {
  screen.SetGraphicsPages(1, 0);
  EXPECT_EQ(device.frames_shown(), 1u);
  screen.SetPixel(1, 1, 15);
  screen.PollKey();
  EXPECT_EQ(device.frames_shown(), 1u);
  screen.SetGraphicsPages(0, 1);
  ASSERT_EQ(device.frames_shown(), 2u);
  EXPECT_EQ(device.frames().back().mode, DisplayMode::Graphics);
  EXPECT_EQ(device.frames().back().pixels[640 + 1], 15);
}

// The console can be built on such a device; the failure comes with the call that needs graphics.
TEST_F(ConsoleTest, ADisplayWithoutGraphicsFailsWhenGraphicsIsSet) {
  HeadlessDevice text_only(HeadlessDevice::Options{.graphics = false});
  Console console(text_only);
  EXPECT_THROW(console.SetGraphicsPages(1, 0), RunTimeFailure);
}

// A length of 1 is one timer tick, 1 / 18.2 or about 0.055 seconds, and ending the program lets
// that time pass. The second call must not close the device again.
TEST_F(ConsoleTest, EndProgramLetsTheToneFinishThenClosesOnce) {
  screen.PollKey();
  screen.Tone(2000, 1);
  screen.EndProgram();
  screen.EndProgram();
  ASSERT_EQ(device.tones().size(), 1u);
  EXPECT_EQ(device.tones()[0].frequency, 2000);
  EXPECT_NEAR(device.tones()[0].seconds, 1 / 18.2, 1e-9);
  EXPECT_NEAR(device.now(), 1 / 18.2, 1e-9);
  EXPECT_EQ(device.times_closed(), 1);
}

// The wait has no limit and no key is scripted, so only the close at 4 seconds can end it, and it
// does so by an exception.
TEST_F(ConsoleTest, AClosedWindowEndsTheWaitAsACloseRequest) {
  device.ScriptClose(4);
  EXPECT_THROW(screen.SleepOrKey(0), CloseRequested);
}

}  // namespace
}  // namespace console
