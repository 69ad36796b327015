#include "console/terminal/poll_timeout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace console {

std::optional<timespec> PollTimeout(double now, double deadline, double expiry) {
  if (now >= deadline) return timespec{};  // zero: only a look at what is already there
  const double until = std::min(deadline, expiry);
  if (until == std::numeric_limits<double>::infinity()) return std::nullopt;  // until input arrives
  // The wait takes the timeout to the nanosecond: poll's whole milliseconds,
  // rounded up, would wake each frame up to a millisecond late and jitter its
  // pacing. Rounding the nanoseconds up never wakes it early.
  const double seconds = std::min(std::max(until - now, 0.0), 86'400.0);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(seconds);
  timeout.tv_nsec = static_cast<long>(std::ceil((seconds - static_cast<double>(timeout.tv_sec)) * 1e9));
  if (timeout.tv_nsec >= 1'000'000'000L) {
    ++timeout.tv_sec;
    timeout.tv_nsec -= 1'000'000'000L;
  }
  return timeout;
}

}  // namespace console
