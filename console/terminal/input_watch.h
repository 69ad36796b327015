#pragma once

#include <time.h>

namespace console {

// Waits for the keyboard and the wake pipe together. Where the kernel lets
// it, both are registered once with epoll and a wait is only the sleep;
// ppoll, which registers every descriptor anew on each call (and costs a
// frame's wait a good share more), is the way elsewhere: where epoll cannot
// watch the input (a regular file) or the kernel has no epoll_pwait2.
class InputWatch {
 public:
  InputWatch() = default;
  InputWatch(const InputWatch&) = delete;
  InputWatch& operator=(const InputWatch&) = delete;
  ~InputWatch() { Stop(); }

  // Watches `input` for reading, and `wake`, until Stop; with ppoll alone
  // unless `try_epoll`.
  void Watch(int input, int wake, bool try_epoll = true);
  void Stop() noexcept;
  bool uses_epoll() const { return epoll_ >= 0; }

  struct Ready {
    bool failed = false;         // the wait failed: errno says why (EINTR: a signal came)
    bool input = false;          // the input has bytes, an end, or an error to read
    bool input_invalid = false;  // the input is no open descriptor
    bool woken = false;          // the wake pipe has bytes
    bool timed_out = false;
  };
  // Blocks until one of them is ready or the timeout (none: no limit) has passed.
  Ready Wait(const timespec* timeout);

 private:
  Ready PollBoth(const timespec* timeout) const;
  void DropEpoll() noexcept;

  int input_ = -1;
  int wake_ = -1;
  int epoll_ = -1;
};

}  // namespace console
