#pragma once

namespace console {

// What the window device takes over of the process while its window is open.

// Lines that SDL and the libraries it loads write to standard error (the
// sound library's complaints about a missing device, say) go to the file
// that VELMORANDISTREL_DEBUG_LOG names, or nowhere, while a QuietStandardError
// lives. The program's own line at its end is written after.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// SDL's own log messages go the same way, for the whole run.
void QuietSdlLog();

// When the connection to the X server breaks (the server went away), Xlib
// would print its own message and end the process. Instead the connection is
// marked lost and later calls on it return at once, so the device can raise
// the program's failure ending. With a library too old to recover, the
// program's line is written and the process ends with status 1 right there.
void WatchForDisplayLoss(void* x_display);  // Xlib's Display of the window
bool DisplayLost();

}  // namespace console
