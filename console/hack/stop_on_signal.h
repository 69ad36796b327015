#pragma once

#include <csignal>
#include <iterator>
#include <string_view>

namespace console {

// SIGTERM and SIGINT, the screensaver daemon's way of stopping a hack, taken
// over for the run: either ends the process at once with the hack's quiet
// status 0, wherever the program is. Xlib may be blocked on the display in any
// call (a stopped server, a full socket), where a request to stop could never
// be taken, and nothing of a hack needs giving back: the window is not ours,
// and the server frees what the connection held when it closes. A second
// signal on the heels of the first finds the same ending.
class StopSignals {
 public:
  StopSignals() = default;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals() { GiveBack(); }

  // The handlers, and the signals let through should the caller have blocked them.
  void Take();
  // Their handling and the signal mask as they were before Take; safe to repeat.
  void GiveBack() noexcept;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT};
  bool taken_ = false;
  sigset_t mask_before_{};
  struct sigaction actions_before_[std::size(kSignals)]{};
};

// While one lives, the display has `seconds` to answer: Xlib's connection and
// round trips wait without a time limit, so at the deadline a timer signal ends
// the process with `line` on standard error and status 1, as a failure ends it.
// One at a time.
class DisplayDeadline {
 public:
  DisplayDeadline(int seconds, std::string_view line);
  DisplayDeadline(const DisplayDeadline&) = delete;
  DisplayDeadline& operator=(const DisplayDeadline&) = delete;
  ~DisplayDeadline();

 private:
  struct sigaction action_before_ {};
  sigset_t mask_before_{};
};

}  // namespace console
