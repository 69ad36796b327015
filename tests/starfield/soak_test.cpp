/*
 * Runs the star field for a million frames on a headless device, after a warm-up that lets
 * one-time allocations happen first, then compares peak memory and samples star positions on the
 * way.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "console/headless/headless_device.h"
#include "starfield/star_field.h"

using console::Console;

namespace {

// The peak never falls, so a difference of two readings shows growth beyond the earlier peak.
// Linux reports it in kilobytes.
long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A long show must not grow: nothing is allocated per frame and the stars stay on the screen.
TEST(StarFieldSoak, AMillionFramesKeepMemoryFlatAndStarsInBounds) {
  console::HeadlessDevice device(console::HeadlessDevice::Options{.frames_kept = 0});
  Console screen(device);
  screen.SeedRandom(777.77);
  StarField field;
  SizeStarField(field, 100);
  SetUpStarField(screen, field);
  for (int frame = 0; frame < 1000; ++frame) DrawStarFrame(screen, field);
  const long peak_after_warm_up = PeakResidentKilobytes();
  for (int frame = 0; frame < 1'000'000; ++frame) {
    DrawStarFrame(screen, field);
    // Sampled to keep the run short. The middle and near limits lie below the last visible row,
    // 349.
    if (frame % 4096 == 0) {
      for (int i = 0; i <= field.MidLast; ++i) ASSERT_TRUE(field.MidY[i] >= 0 && field.MidY[i] <= 352);
      for (int i = 0; i <= field.NearLast; ++i) ASSERT_TRUE(field.NearY[i] >= 0 && field.NearY[i] <= 358);
      for (int i = 0; i <= field.FarLast; ++i) ASSERT_TRUE(field.FarY[i] >= 0 && field.FarY[i] <= 349);
    }
  }
  // 1000 warm-up frames, 1,000,000 measured ones and the blank page shown at set-up.
  EXPECT_EQ(device.frames_shown(), 1'001'001u);
  EXPECT_LE(PeakResidentKilobytes() - peak_after_warm_up, 256) << "kilobytes grown over a million frames";
}

}  // namespace
