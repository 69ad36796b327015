#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>

namespace console {

inline constexpr std::size_t kLongestRestore = 128;  // room for the longest restore sequence

// The signals the device handles: the endings, the stop and resume, the resize.
inline constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
inline constexpr int kAllSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,
                                      SIGFPE,  SIGABRT, SIGTSTP, SIGCONT, SIGWINCH};
inline constexpr std::size_t kSignalCount = sizeof kAllSignals / sizeof kAllSignals[0];

// What the signal handlers need, set up before they are installed. Only
// async-signal-safe calls touch it from a handler.
struct SignalState {
  volatile std::sig_atomic_t restore_armed = 0;  // the program has begun to take the terminal
  volatile std::sig_atomic_t frame_open = 0;     // a synchronized frame is begun and not yet ended
  // What gives the terminal back, made once the terminal's features are known.
  char restore[kLongestRestore] = {};
  std::size_t restore_length = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t continued = 0;  // a SIGCONT came, whether or not the program was stopped
  volatile std::sig_atomic_t gave_back = 0;  // the stop handler gave the terminal back and the program went on
  int wake_fd = -1;
  termios saved{};
  struct sigaction previous[kSignalCount] = {};
  bool owned = false;  // a device has taken the terminal
};
// The one terminal's signal state: one device at a time takes the terminal.
extern SignalState g_signals;

// Installs the handlers (keeping the ones found) and puts those back. An
// ending signal gives the terminal back and ends the program by that signal;
// a stop gives it back and stops; a resume and a resize wake the device's wait.
void InstallHandlers();
void RemoveHandlers();

}  // namespace console
