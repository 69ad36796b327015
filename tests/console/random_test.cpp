/*
 * Draws long runs from the generator to check that units stay from 0 up to but not including 1,
 * and that equal seeds give equal sequences. Each generator is seeded before its first draw.
 */
#include "console/random.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(Random, UnitsStayBelowOneAndCoverTheRange) {
  RandomGenerator generator;
  SeedGenerator(generator, 43200.5);
  float lowest = 1, highest = 0;
  for (int i = 0; i < 200000; ++i) {
    const float unit = NextUnit(generator);
    ASSERT_GE(unit, 0.0f);
    ASSERT_LT(unit, 1.0f);
    // The draws the program makes from it never reach their limits.
    ASSERT_LT(static_cast<int>(unit * 640.0f), 640);
    ASSERT_LT(static_cast<int>(unit * 350.0f), 350);
    ASSERT_LE(static_cast<int>(unit * 80.0f) + 1, 80);
    lowest = std::min(lowest, unit);
    highest = std::max(highest, unit);
  }
  EXPECT_LT(lowest, 0.001f);
  EXPECT_GT(highest, 0.999f);
}

TEST(Random, TheLargestDrawStillFallsShortOfOne) {
  // All 24 bits set is the largest value NextUnit can return.
  const float largest = static_cast<float>(0xFFFFFFu >> 0) * 0x1p-24f;
  EXPECT_LT(largest, 1.0f);
  // The exact product is about 0.000038 below 640. Floats there are about 0.000061 apart, so it
  // rounds to the one below 640, not to 640.
  EXPECT_LT(static_cast<int>(largest * 640.0f), 640);
}

TEST(Random, TheSameSeedGivesTheSameRunAndNearbySeedsDiffer) {
  RandomGenerator a, b, c;
  SeedGenerator(a, 1000.25);
  SeedGenerator(b, 1000.25);
  SeedGenerator(c, 1000.26);
  int same_as_neighbour = 0;
  for (int i = 0; i < 100; ++i) {
    const std::uint32_t x = NextBits(a);
    EXPECT_EQ(x, NextBits(b));
    // Adds 1 for a match; a couple of chance matches are tolerated.
    same_as_neighbour += x == NextBits(c);
  }
  EXPECT_LT(same_as_neighbour, 3);
}

}  // namespace
}  // namespace console
