#pragma once

namespace console {

// The clocks of the machine, which both real devices report: seconds on the
// monotonic clock (never jumps back, never wraps), and the local time of day
// in seconds since midnight, fractions included.
double SystemMonotonicSeconds();
double SystemTimeOfDaySeconds();

// Which display systems the environment names (DISPLAY, WAYLAND_DISPLAY set
// and not empty): the one check of whether a window can be tried at all.
struct DisplayVariables {
  bool x11 = false;
  bool wayland = false;
  bool any() const { return x11 || wayland; }
};
DisplayVariables DisplayVariablesSet();

}  // namespace console
