/*
 * Gives non-blocking sockets blocking-style calls that end at an absolute deadline, so several
 * steps given one DeadlineIn value share a single time budget. Sends and reads try the system call
 * first and wait in poll only when it would block or was interrupted, so data already there is
 * still taken after the deadline.
 */
#include "console/probe_socket.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "console/system_clock.h"

namespace console {

namespace {

int MillisecondsLeft(double deadline) {
  const double left = deadline - SystemMonotonicSeconds();
  // Rounded up, so 0.4 ms left waits 1 ms instead of giving up early. A passed deadline gives 0,
  // one check without waiting; a negative timeout would make poll wait forever.
  return left > 0 ? static_cast<int>(std::ceil(left * 1000.0)) : 0;
}

// Waits until fd is ready for `events` or the deadline passes; a signal's interruption waits on.
bool WaitReady(int fd, short events, double deadline) {
  while (true) {
    pollfd watched{fd, events, 0};
    const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

double DeadlineIn(double seconds) { return SystemMonotonicSeconds() + seconds; }

int ConnectBy(int family, const sockaddr* address, socklen_t length, double deadline) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, address, length) == 0) return fd;
  if (errno == EINPROGRESS && WaitReady(fd, POLLOUT, deadline)) {
    int error = 0;
    socklen_t size = sizeof error;
    // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
  }
  close(fd);
  return -1;
}

// A timeout leaves hung_up as it was, so callers clear it first.
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes, double deadline, bool& hung_up) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitReady(fd, POLLOUT, deadline)) return false;
    } else {
      hung_up = true;
      return false;
    }
  }
  return true;
}

bool ReceiveSome(int fd, std::vector<std::uint8_t>& out, std::size_t most, double deadline, bool& hung_up) {
  const std::size_t before = out.size();
  // recv writes straight into the grown tail, which every exit trims: 10 bytes held, most 100 and
  // 30 read leave 40. most must be above 0, since a result of 0 counts as a hang-up.
  out.resize(before + most);
  while (true) {
    const ssize_t read_now = recv(fd, out.data() + before, most, 0);
    if (read_now > 0) {
      out.resize(before + static_cast<std::size_t>(read_now));
      return true;
    }
    const bool again = read_now < 0 && (errno == EAGAIN || errno == EINTR);
    if (!again || !WaitReady(fd, POLLIN, deadline)) {
      out.resize(before);
      hung_up = !again;
      return false;
    }
  }
}

// On failure out keeps the part that did arrive.
bool ReceiveAll(int fd, std::vector<std::uint8_t>& out, std::size_t count, double deadline, bool& hung_up) {
  out.clear();
  while (out.size() < count) {
    if (!ReceiveSome(fd, out, count - out.size(), deadline, hung_up)) return false;
  }
  return true;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string(text) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace console
