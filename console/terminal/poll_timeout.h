#pragma once

#include <time.h>

#include <optional>

namespace console {

// How long the wait for input may block at `now`, for the wait's deadline and
// the decoder's expiry time: zero once the deadline has passed (one look at
// the input), none (nullopt) while both are infinite, otherwise the time to
// the earlier of them, rounded up to the nanosecond and at most a day.
std::optional<timespec> PollTimeout(double now, double deadline, double expiry);

}  // namespace console
