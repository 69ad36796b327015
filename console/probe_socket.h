#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace console {

// The socket work the display probes share: each step gives up at a deadline,
// in seconds on the monotonic clock (SystemMonotonicSeconds), since a display
// that accepts a connection may never answer.

double DeadlineIn(double seconds);

// A non-blocking connect; the socket when connected, -1 otherwise.
int ConnectBy(int family, const sockaddr* address, socklen_t length, double deadline);

// Sends all of bytes; false at the deadline, or with hung_up set when the other side is gone.
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes, double deadline, bool& hung_up);

// Reads exactly count bytes into out; false at the deadline, or with hung_up set.
bool ReceiveAll(int fd, std::vector<std::uint8_t>& out, std::size_t count, double deadline, bool& hung_up);

// Appends what has come, at most `most` bytes, waiting until something does;
// false at the deadline, or with hung_up set.
bool ReceiveSome(int fd, std::vector<std::uint8_t>& out, std::size_t most, double deadline, bool& hung_up);

// "2 seconds", "0.3 seconds", "1 second": for the line that says a display did not answer.
std::string Seconds(double seconds);

}  // namespace console
