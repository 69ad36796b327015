/*
 * Ends the process from within signal handlers, with status 0 for the stop signals and status 1
 * when a timer runs out. Both classes save the earlier handlers and signal mask when they take
 * over and put them back on release. The deadline's line sits in file-wide storage, because the
 * handler is passed nothing but the signal number.
 */
#include "console/hack/stop_on_signal.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace console {

namespace {

// Only _exit and write here: the signal may come in the middle of anything.
void OnEndingSignal(int) { _exit(0); }

// The deadline's line, written before the timer starts.
std::array<char, 512> deadline_line{};
std::size_t deadline_length = 0;

void OnDeadline(int) {
  if (write(STDERR_FILENO, deadline_line.data(), deadline_length) < 0) {
    // Nowhere left to say it: the status says it.
  }
  _exit(1);
}

void SetTimer(int seconds) {
  // The interval stays zero, so the timer fires once; 0 seconds disarms it.
  itimerval timer{};
  timer.it_value.tv_sec = seconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

void StopSignals::Take() {
  if (taken_) return;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : kSignals) {
    sigaddset(&action.sa_mask, signal);
    sigaddset(&ending, signal);
  }
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &actions_before_[i]);
  // Unblocked only after the handlers are in place: a signal already pending is delivered here,
  // and must find them.
  sigprocmask(SIG_UNBLOCK, &ending, &mask_before_);
  taken_ = true;
}

void StopSignals::GiveBack() noexcept {
  if (!taken_) return;
  sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &actions_before_[i], nullptr);
  taken_ = false;
}

DisplayDeadline::DisplayDeadline(int seconds, std::string_view line) {
  deadline_length = std::min(line.size(), deadline_line.size());
  std::memcpy(deadline_line.data(), line.data(), deadline_length);
  if (deadline_length < line.size()) deadline_line.back() = '\n';  // cut short, still a line
  struct sigaction action {};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &action_before_);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm, &mask_before_);
  SetTimer(seconds);
}

DisplayDeadline::~DisplayDeadline() {
  // The timer stops before the old handling returns, or a late SIGALRM could reach that instead.
  SetTimer(0);
  sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
  sigaction(SIGALRM, &action_before_, nullptr);
}

}  // namespace console
