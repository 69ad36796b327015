/*
 * Waits on two descriptors through an epoll set or, while epoll_ is -1, through ppoll; both ways
 * fill the same Ready. Watch picks the way and must come before Wait, which can still drop to
 * ppoll until the next Watch. The descriptors stay the caller's: Stop closes the epoll set alone.
 */
#include "console/terminal/input_watch.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace console {

void InputWatch::Watch(int input, int wake, bool try_epoll) {
  Stop();
  input_ = input;
  wake_ = wake;
  epoll_ = try_epoll ? epoll_create1(EPOLL_CLOEXEC) : -1;
  for (const int fd : {input, wake}) {
    // Checked on each pass: once adding the input has failed, the set is closed and wake cannot
    // join it.
    if (epoll_ < 0) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) DropEpoll();  // EPERM for a regular file
  }
}

void InputWatch::Stop() noexcept {
  DropEpoll();
  input_ = wake_ = -1;
}

void InputWatch::DropEpoll() noexcept {
  if (epoll_ >= 0) close(epoll_);
  epoll_ = -1;
}

InputWatch::Ready InputWatch::Wait(const timespec* timeout) {
  if (epoll_ < 0) return PollBoth(timeout);
  epoll_event events[2];
  const int count = epoll_pwait2(epoll_, events, 2, timeout, nullptr);
  Ready ready;
  if (count < 0) {
    // Other errors, a signal's EINTR among them, go to the caller with errno intact and the set
    // kept.
    if (errno != ENOSYS) {
      ready.failed = true;
      return ready;
    }
    DropEpoll();  // a kernel without it: ppoll from now on
    return PollBoth(timeout);
  }
  for (int i = 0; i < count; ++i) {
    if (events[i].data.fd == input_) ready.input = (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0;
    if (events[i].data.fd == wake_) ready.woken = (events[i].events & EPOLLIN) != 0;
  }
  ready.timed_out = count == 0;
  return ready;
}

InputWatch::Ready InputWatch::PollBoth(const timespec* timeout) const {
  pollfd watched[2] = {{input_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int count = ppoll(watched, 2, timeout, nullptr);
  Ready ready;
  if (count < 0) {
    ready.failed = true;
    return ready;
  }
  ready.input = (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  // A closed input ends up here even when epoll was asked for, as epoll_ctl refuses it in Watch.
  ready.input_invalid = (watched[0].revents & POLLNVAL) != 0;
  ready.woken = (watched[1].revents & POLLIN) != 0;
  ready.timed_out = count == 0;
  return ready;
}

}  // namespace console
