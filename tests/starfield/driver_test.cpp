#include "starfield/driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "console/headless/headless_device.h"

namespace {

using console::Console;
using console::DisplayMode;
using console::HeadlessDevice;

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

void ExpectClosedDownToText(const Console& screen, const HeadlessDevice& device) {
  const console::Adapter& adapter = screen.adapter();
  EXPECT_EQ(adapter.mode, DisplayMode::Text);
  EXPECT_EQ(adapter.foreground, 7);
  for (const auto& cell : adapter.text) ASSERT_EQ(cell, (console::TextCell{' ', 7, 0}));
  EXPECT_EQ(device.times_closed(), 1);
}

TEST(Driver, WithNoKeyTheNoticeIntroAndStarFieldFollowAfter5Plus20Plus10Seconds) {
  HeadlessDevice device;
  device.ScriptText(40, "q");    // ends the star field
  device.ScriptText(100, "\r");  // ends the exit notice
  Console screen(device);
  const Ending ending = RunProgram(screen);
  EXPECT_EQ(ending.status, 0);
  EXPECT_TRUE(ending.failure.empty());
  EXPECT_NEAR(FirstGraphicsFrame(device), 35, 1e-6);
  const auto intro = std::find_if(device.frames().begin(), device.frames().end(), [](const auto& f) {
    return f.mode == DisplayMode::Text && console::CellAt(f.text, 9, 19).glyph == 0xC9;
  });
  ASSERT_NE(intro, device.frames().end());
  EXPECT_NEAR(intro->time, 25, 1e-6);
  EXPECT_NEAR(GraphicsFrames(device), 5 * 30, 3);
  EXPECT_EQ(device.frames().back().mode, DisplayMode::Text) << "the exit notice";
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
  EXPECT_NEAR(GraphicsFrames(device), 3 * 30, 3);
  EXPECT_EQ(screen.keys_waiting(), 0u) << "the exit notice consumed its key";
}

TEST(Driver, ADisplayWithoutGraphicsBeepsOnceAndClosesDownLikeTheNormalEnding) {
  HeadlessDevice device(HeadlessDevice::Options{.graphics = false});
  device.ScriptText(6, " ");
  device.ScriptText(7, " ");
  Console screen(device);
  const Ending ending = RunProgram(screen);
  EXPECT_EQ(ending.status, 1);
  EXPECT_NE(ending.failure.find("graphics"), std::string::npos) << ending.failure;
  ASSERT_EQ(device.tones().size(), 1u);
  EXPECT_EQ(device.tones()[0].frequency, 2000);
  EXPECT_NEAR(device.tones()[0].seconds, 1 / 18.2, 1e-9);
  EXPECT_NEAR(device.now() - device.tones()[0].time, 1 / 18.2, 1e-9) << "the beep is heard to its end";
  EXPECT_EQ(GraphicsFrames(device), 0u);
  ExpectClosedDownToText(screen, device);
}

TEST(Driver, ClosingTheWindowEndsThroughTheNormalCloseDown) {
  HeadlessDevice device;
  device.ScriptClose(3);
  Console screen(device);
  const Ending ending = RunProgram(screen);
  EXPECT_EQ(ending.status, 0);
  EXPECT_TRUE(device.tones().empty());
  ExpectClosedDownToText(screen, device);
}

TEST(Driver, TheSharedTextsAreTheProgramsOwn) {
  const SharedTexts texts = SetSharedTexts();
  EXPECT_EQ(texts.TitleText, "Velmorandistrel");
  EXPECT_EQ(texts.VersionText, "Version 1.1");
  EXPECT_EQ(texts.DateText, "May 31, 1993");
  EXPECT_FALSE(texts.ContactText.empty());
}

}  // namespace
