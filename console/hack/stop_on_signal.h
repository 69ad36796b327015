#pragma once

#include <csignal>
#include <iterator>

namespace console {

// SIGTERM and SIGINT, the screensaver daemon's way of stopping a hack, taken
// over for the run: blocked except while the device waits (ppoll with
// wait_mask), so one that arrives in the middle of a frame ends the next wait
// at once; then only a flag is set and the program ends through its close-down.
class StopSignals {
 public:
  StopSignals() = default;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals() { GiveBack(); }

  void Take();
  // Their handling and the signal mask as they were before Take; safe to repeat.
  void GiveBack() noexcept;
  // Whether one arrived since Take.
  static bool Arrived();
  // The mask to wait with: the one from before, with the ending signals let through.
  const sigset_t* wait_mask() const { return &wait_mask_; }

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT};
  bool taken_ = false;
  sigset_t mask_before_{};
  sigset_t wait_mask_{};
  struct sigaction actions_before_[std::size(kSignals)]{};
};

}  // namespace console
