#include "console/terminal/restore_on_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/terminal/terminal_sequences.h"
#include "console/terminal/terminal_setup.h"

namespace console {

SignalState g_signals;

namespace {

// The monotonic clock in whole milliseconds, in the integer arithmetic a signal handler may use.
long long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// Writes from a signal handler, giving up at give_up (milliseconds); false when it did.
bool WriteFromHandler(const char* next, std::size_t left, long long give_up) {
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const long long wait = give_up - MonotonicMilliseconds();
      pollfd output{STDOUT_FILENO, POLLOUT, 0};
      if (wait > 0 && poll(&output, 1, static_cast<int>(wait)) > 0) continue;
      return false;
    }
    if (written <= 0) return false;
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Input the program never read was typed or pasted for it; on an ending it is
// discarded, so none of it reaches the shell. A terminal that has stopped
// reading gets a second to take the restore sequence: it cannot hold an ending up.
// Only what the program changed is put back: not a terminal still as found
// (stopped before it was taken), nor one another job has in the foreground
// (a background job never waits on a terminal that is not its own). A
// terminal with no foreground job to ask about (not the controlling terminal:
// started under setsid, by a supervisor, or handed over as standard input)
// is the program's alone, and is given back.
void RestoreFromHandler(bool discard_input) {
  if (g_signals.restore_armed == 0) return;
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground >= 0 && foreground != getpgrp()) return;
  termios now{};
  if (tcgetattr(STDIN_FILENO, &now) == 0 && SameTerminalSettings(now, g_signals.saved)) return;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  const long long give_up = MonotonicMilliseconds() + 1000;
  // A frame cut off in the middle gets its one end, so the terminal shows again.
  const bool ended = g_signals.frame_open == 0 || WriteFromHandler(kSyncEnd.data(), kSyncEnd.size(), give_up);
  g_signals.frame_open = 0;
  if (ended) WriteFromHandler(g_signals.restore, g_signals.restore_length, give_up);
  if (flags >= 0) fcntl(STDOUT_FILENO, F_SETFL, flags);
  if (discard_input) tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_signals.saved);
}

void SetDefault(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Termination and crashes: give the terminal back, then die of the same signal
// so the shell sees how the program ended. The signal is blocked while this
// runs, so the re-raised one is delivered, with the default action, on return.
void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  // An ending never waits for the terminal: stopped here, it would stay stopped.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  RestoreFromHandler(true);
  g_signals.restore_armed = 0;
  SetDefault(signal_number);
  raise(signal_number);
  errno = saved_errno;
}

void Wake() {
  if (g_signals.wake_fd < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = write(g_signals.wake_fd, &byte, 1);  // a full pipe already wakes
}

void OnStop(int) {
  const int saved_errno = errno;
  const bool was_armed = g_signals.restore_armed != 0;
  RestoreFromHandler(false);  // the program takes the terminal back on resume, keys and all
  g_signals.restore_armed = 0;
  // Stop for real: the default action, with the signal unblocked for the moment.
  SetDefault(SIGTSTP);
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_only, nullptr);
  raise(SIGTSTP);
  // Continued: catch the next stop again. SIGCONT has asked for the terminal back.
  struct sigaction again {};
  again.sa_handler = OnStop;
  sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &again, nullptr);
  if (was_armed) {
    g_signals.gave_back = 1;
    Wake();
  }
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  g_signals.continued = 1;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  g_signals.resized = 1;
  Wake();
  errno = saved_errno;
}

}  // namespace

void InstallHandlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    const int signal_number = kAllSignals[i];
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (signal_number == SIGTSTP) {
      action.sa_handler = OnStop;
    } else if (signal_number == SIGCONT) {
      action.sa_handler = OnContinue;
    } else if (signal_number == SIGWINCH) {
      action.sa_handler = OnResize;
    } else {
      action.sa_handler = OnEndingSignal;
      // While one ending signal restores the terminal, the others wait.
      for (const int other : kStopSignals) sigaddset(&action.sa_mask, other);
    }
    sigaction(signal_number, &action, &g_signals.previous[i]);
  }
}

void RemoveHandlers() {
  for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kAllSignals[i], &g_signals.previous[i], nullptr);
}

}  // namespace console
