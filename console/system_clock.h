#pragma once

namespace console {

// The clocks of the machine, which both real devices report: seconds on the
// monotonic clock (never jumps back, never wraps), and the local time of day
// in seconds since midnight, fractions included.
double SystemMonotonicSeconds();
double SystemTimeOfDaySeconds();

}  // namespace console
