/*
 * Checks how the current time, a deadline and the expiry of pending input, all in seconds as
 * doubles, become the longest time to block, with an empty result standing for no limit.
 */
#include "console/terminal/poll_timeout.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace console {
namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

struct TimeoutCase {
  const char* what;
  double now;
  double deadline;
  double expiry;
  std::optional<timespec> timeout;
};

TEST(PollTimeout, TurnsTheDeadlineIntoHowLongToBlock) {
  // The earlier of deadline and expiry counts, held between zero and a day. Rounding up keeps a
  // wait from ending a moment early: 10.05 as a double lies a hair above 10.05, hence 50'000'001,
  // while 10.25 is exact. 0.9999999999 s rounds up to a full 1'000'000'000 ns, which must carry
  // into tv_sec, as tv_nsec has to stay below that.
  const TimeoutCase cases[] = {
      {"no deadline, nothing pending: until input", 10, kForever, kForever, std::nullopt},
      {"a deadline past: one look", 10, 9.5, kForever, timespec{0, 0}},
      {"a deadline now: one look", 10, 10, kForever, timespec{0, 0}},
      {"a poll for keys: one look", 10, -kForever, kForever, timespec{0, 0}},
      {"a second and a half", 10, 11.5, kForever, timespec{1, 500'000'000}},
      {"a pending Esc settles first", 10, 20, 10.05, timespec{0, 50'000'001}},
      {"an Esc pending while waiting for input only", 10, kForever, 10.25, timespec{0, 250'000'000}},
      {"an expiry already past: no blocking", 10, 20, 9, timespec{0, 0}},
      {"rounded up to the next nanosecond", 0, 1e-10, kForever, timespec{0, 1}},
      {"a rounding up that makes a whole second", 0, 0.9999999999, kForever, timespec{1, 0}},
      {"at most a day", 0, 1e9, kForever, timespec{86'400, 0}},
  };
  for (const TimeoutCase& test : cases) {
    const std::optional<timespec> timeout = PollTimeout(test.now, test.deadline, test.expiry);
    ASSERT_EQ(timeout.has_value(), test.timeout.has_value()) << test.what;
    if (!timeout) continue;
    EXPECT_EQ(timeout->tv_sec, test.timeout->tv_sec) << test.what;
    EXPECT_EQ(timeout->tv_nsec, test.timeout->tv_nsec) << test.what;
  }
}

}  // namespace
}  // namespace console
