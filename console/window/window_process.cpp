#include "console/window/window_process.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console/window/x_connection.h"

namespace console {

namespace {

struct ProcessState {
  volatile std::sig_atomic_t display_lost = 0;
  int standard_error = STDERR_FILENO;  // where the program's own line goes, even while stderr is quiet
};
ProcessState g_process;

void WriteOut(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Xlib's hooks, taken from the library SDL has loaded (the device does not link it).
using IoErrorHandler = int (*)(void*);
using IoErrorExitHandler = void (*)(void*, void*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using SetIoErrorExitHandler = void (*)(void*, IoErrorExitHandler, void*);

int OnDisplayError(void*) {
  g_process.display_lost = 1;
  return 0;
}

// Called after the handler above; returning lets Xlib go on with the connection marked dead.
void OnDisplayErrorExit(void*, void*) { g_process.display_lost = 1; }

// A library too old for the exit handler would end the process itself after OnDisplayError.
int OnDisplayErrorNoRecovery(void*) {
  WriteOut(g_process.standard_error, "velmorandistrel: the display went away\n");
  _exit(1);
}

}  // namespace

QuietStandardError::QuietStandardError() {
  const char* log = std::getenv("VELMORANDISTREL_DEBUG_LOG");
  const int target = log != nullptr && *log != '\0' ? open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                                                    : open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (target < 0) return;
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0) {
    g_process.standard_error = saved_;
    dup2(target, STDERR_FILENO);
  }
  close(target);
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  g_process.standard_error = STDERR_FILENO;
  close(saved_);
}

void QuietSdlLog() {
  SDL_LogSetOutputFunction(
      [](void*, int, SDL_LogPriority, const char* message) {
        const char* log = std::getenv("VELMORANDISTREL_DEBUG_LOG");
        if (log == nullptr || *log == '\0') return;
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        WriteOut(fd, message);
        WriteOut(fd, "\n");
        close(fd);
      },
      nullptr);
}

void WatchForDisplayLoss(void* x_display) {
  auto set_handler = reinterpret_cast<SetIoErrorHandler>(XlibFunction("XSetIOErrorHandler"));
  auto set_exit_handler = reinterpret_cast<SetIoErrorExitHandler>(XlibFunction("XSetIOErrorExitHandler"));
  if (set_handler != nullptr) {
    if (set_exit_handler != nullptr && x_display != nullptr) {
      set_handler(OnDisplayError);
      set_exit_handler(x_display, OnDisplayErrorExit, nullptr);
    } else {
      set_handler(OnDisplayErrorNoRecovery);
    }
  }
}

bool DisplayLost() { return g_process.display_lost != 0; }

}  // namespace console
