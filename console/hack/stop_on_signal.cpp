#include "console/hack/stop_on_signal.h"

namespace console {

namespace {

volatile std::sig_atomic_t arrived = 0;

void OnEndingSignal(int) { arrived = 1; }

}  // namespace

void StopSignals::Take() {
  if (taken_) return;
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : kSignals) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &mask_before_);
  wait_mask_ = mask_before_;
  for (int signal : kSignals) sigdelset(&wait_mask_, signal);
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &actions_before_[i]);
  taken_ = true;
}

void StopSignals::GiveBack() noexcept {
  if (!taken_) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &actions_before_[i], nullptr);
  sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
  taken_ = false;
}

bool StopSignals::Arrived() { return arrived != 0; }

}  // namespace console
