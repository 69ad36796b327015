#include "console/terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "console/failure.h"
#include "console/system_clock.h"
#include "console/terminal/restore_on_signal.h"
#include "console/terminal/terminal_sequences.h"
#include "console/terminal/terminal_setup.h"

namespace console {
namespace {

[[noreturn]] void TerminalWentAway() { throw RunTimeFailure("the terminal went away"); }

bool MeansGone(int error) { return error == EIO || error == EPIPE || error == ENXIO || error == EBADF; }

}  // namespace

void TerminalDevice::Open() {
  if (open_) return;
  // Every check comes before the first byte is written.
  if (isatty(STDIN_FILENO) == 0) throw RunTimeFailure("standard input is not a terminal");
  if (isatty(STDOUT_FILENO) == 0) throw RunTimeFailure("standard output is not a terminal");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    throw RunTimeFailure("TERM is not set, so the terminal's cursor cannot be placed");
  }
  if (std::strcmp(term, "dumb") == 0) throw RunTimeFailure("a dumb terminal (TERM=dumb) cannot place the cursor");
  if (g_signals.owned) throw RunTimeFailure("the terminal is already in use");
  if (tcgetattr(STDIN_FILENO, &saved_termios_) != 0) {
    throw RunTimeFailure(std::string("cannot read the terminal's settings: ") + std::strerror(errno));
  }
  saved_file_flags_ = fcntl(STDIN_FILENO, F_GETFL);
  if (pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe_[0] = wake_pipe_[1] = -1;
    throw RunTimeFailure(std::string("cannot set up waiting: ") + std::strerror(errno));
  }
  size_ = QuerySize();

  open_ = true;  // from here on Close has something to give back
  g_signals.owned = true;
  g_signals.saved = saved_termios_;
  g_signals.wake_fd = wake_pipe_[1];
  g_signals.resized = 0;
  g_signals.continued = 0;
  g_signals.frame_open = 0;
  g_signals.restore_length = 0;  // until the probe: only the settings to put back
  InstallHandlers();
  handlers_installed_ = true;
  EnterRawMode();  // replies must not be echoed, and come at once
  Probe();
  PrepareRestore();
  EnterScreen();
}

void TerminalDevice::Probe() {
  std::string typed;
  const ProbeEnvironment environment = ProbeEnvironment::FromProcess();
  features_ = ProbeTerminal(environment, size_.pixel_width == 0, TerminalLink(STDIN_FILENO, STDOUT_FILENO), typed);
  KeepCellSize(features_, size_);
  size_ = QuerySize();
  traits_ = TraitsFor(features_, environment, LocaleIsUtf8(), graphics_choice_, size_.pixel_width > 0);
  const double now = MonotonicSeconds();
  for (const char byte : typed) decoder_.Feed(static_cast<std::uint8_t>(byte), now, typed_during_probe_);
  // The screen's entry pushes the protocol's flags; from then on keys come as its reports.
  decoder_.ReadKittyReports(features_.kitty_keyboard);
}

void TerminalDevice::EnterRawMode() {
  termios raw = saved_termios_;
  MakeRaw(raw);
  g_signals.restore_armed = 1;
  raw_ = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    throw RunTimeFailure(std::string("cannot set the terminal to raw mode: ") + std::strerror(errno));
  }
}

void TerminalDevice::EnterScreen() {
  EnterRawMode();
  screen_entered_ = true;
  WriteAll(EnterSequence(features_));
}

void TerminalDevice::PrepareRestore() {
  const std::string restore = RestoreSequence(features_, traits_.graphics);
  g_signals.restore_length = 0;  // a signal meanwhile writes nothing rather than half
  std::memcpy(g_signals.restore, restore.data(), std::min(restore.size(), kLongestRestore));
  g_signals.restore_length = std::min(restore.size(), kLongestRestore);
}

void TerminalDevice::WriteFrame(const std::string& frame) {
  g_signals.frame_open = traits_.synchronized_output && !frame.empty() ? 1 : 0;
  WriteAll(frame, true);
  g_signals.frame_open = 0;  // written whole, or cut short and ended by the stop
}

void TerminalDevice::Close() noexcept {
  if (!open_) return;
  open_ = false;
  // The handlers stay armed until everything is back: a signal meanwhile gives
  // the terminal back once more, which does no harm.
  if (screen_entered_) {
    try {
      const bool frame_open = g_signals.frame_open != 0;
      g_signals.frame_open = 0;
      WriteAll((frame_open ? std::string(kSyncEnd) : std::string()) + RestoreSequence(features_, traits_.graphics));
    } catch (...) {
      // The terminal is gone; its settings are still put back below.
    }
    screen_entered_ = false;
  }
  if (raw_) {
    tcflush(STDIN_FILENO, TCIFLUSH);  // what the program did not read was meant for it, not the shell
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios_);
    raw_ = false;
  }
  if (saved_file_flags_ >= 0 && fcntl(STDIN_FILENO, F_GETFL) != saved_file_flags_) {
    fcntl(STDIN_FILENO, F_SETFL, saved_file_flags_);
  }
  g_signals.restore_armed = 0;
  if (handlers_installed_) {
    RemoveHandlers();
    handlers_installed_ = false;
  }
  g_signals.wake_fd = -1;
  g_signals.owned = false;
  for (int& fd : wake_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_signals.resized = 0;
  g_signals.continued = 0;
}

std::string TerminalDevice::ClosingNote() const {
  if (!text_was_clipped_) return {};
  return "the terminal was " + std::to_string(clipped_size_.columns) + "x" + std::to_string(clipped_size_.rows) +
         "; a terminal of 80x25 or more shows the whole screen";
}

TerminalSize TerminalDevice::QuerySize() const { return TerminalSizeNow(features_); }

void TerminalDevice::TakeSignals() {
  if (g_signals.continued != 0) {
    g_signals.continued = 0;
    // The shell had the terminal meanwhile and set it up its own way.
    EnterScreen();
    g_signals.resized = 1;  // the size may have changed while stopped
  }
  if (g_signals.resized != 0) {
    g_signals.resized = 0;
    size_ = QuerySize();
    renderer_.Invalidate();
    redraw_pending_ = true;
  }
}

void TerminalDevice::WriteAll(const std::string& bytes, bool frame) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // Stopped and resumed in the middle of a frame: the shell has had the
    // terminal, so the rest would land on its screen. The resume redraws all.
    if (frame && g_signals.continued != 0) return;
    const ssize_t written = write(STDOUT_FILENO, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the descriptor non-blocking: wait until it takes more.
      pollfd output{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&output, 1, -1) < 0 && errno != EINTR) TerminalWentAway();
      if ((output.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) TerminalWentAway();
      continue;
    }
    if (written == 0 || MeansGone(errno)) TerminalWentAway();
    throw RunTimeFailure(std::string("cannot write to the terminal: ") + std::strerror(errno));
  }
}

void TerminalDevice::NoteClipping() {
  if (!renderer_.text_clipped()) return;  // only text is ever cut; graphics shrink to fit
  text_was_clipped_ = true;
  clipped_size_ = size_;
}

void TerminalDevice::Show(const Adapter& adapter) {
  if (!open_) throw RunTimeFailure("the terminal is not open");
  TakeSignals();
  redraw_pending_ = false;  // this frame is drawn in full if the renderer was invalidated
  SendFrame(renderer_.Render(adapter, size_, traits_));
}

void TerminalDevice::SendFrame(const std::string& frame) {
  NoteClipping();
  WriteFrame(frame);
}

void TerminalDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  if (!open_) throw RunTimeFailure("the terminal is not open");
  const std::size_t events_before = events.size();
  auto arrived = [&] { return events.size() > events_before; };
  // Keys typed while the terminal was asked what it understands come first.
  events.insert(events.end(), typed_during_probe_.begin(), typed_during_probe_.end());
  typed_during_probe_.clear();
  while (true) {
    RedrawIfNeeded();
    const double now = MonotonicSeconds();
    decoder_.Expire(now, events);  // a lone Esc that has been quiet long enough
    if (arrived()) return;

    const bool deadline_passed = now >= deadline;
    const Readiness ready = PollInput(PollTimeout(now, deadline, decoder_.ExpiryTime()));
    if (ready == Readiness::Interrupted) continue;
    if (ready == Readiness::Input) {
      ReadInput(events);
      if (arrived()) return;
    }
    if (deadline_passed) return;
    // A poll that timed out at the deadline has already looked at the input.
    if (ready == Readiness::TimedOut) {
      const double woke = MonotonicSeconds();
      if (woke >= deadline) {
        decoder_.Expire(woke, events);
        return;
      }
    }
  }
}

void TerminalDevice::RedrawIfNeeded() {
  TakeSignals();
  if (!redraw_pending_) return;
  redraw_pending_ = false;
  SendFrame(renderer_.Redraw(size_, traits_));
}

TerminalDevice::Readiness TerminalDevice::PollInput(std::optional<timespec> timeout) {
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  const int ready = ppoll(watched, 2, timeout ? &*timeout : nullptr, nullptr);
  if (ready < 0) {
    if (errno == EINTR) return Readiness::Interrupted;
    throw RunTimeFailure(std::string("cannot wait for the keyboard: ") + std::strerror(errno));
  }
  if ((watched[1].revents & POLLIN) != 0) {  // a signal handler woke the wait: its note is taken next round
    char drained[64];
    while (read(wake_pipe_[0], drained, sizeof drained) > 0) {
    }
  }
  if ((watched[0].revents & POLLNVAL) != 0) TerminalWentAway();
  if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return Readiness::Input;
  return ready == 0 ? Readiness::TimedOut : Readiness::Woken;
}

void TerminalDevice::ReadInput(std::vector<InputEvent>& events) {
  const ssize_t count = read(STDIN_FILENO, input_, sizeof input_);
  if (count == 0) TerminalWentAway();
  if (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) TerminalWentAway();
  const double arrival = MonotonicSeconds();
  for (ssize_t i = 0; i < count; ++i) decoder_.Feed(input_[i], arrival, events);
}

void TerminalDevice::StartTone(int, double) {
  if (!open_) throw RunTimeFailure("the terminal is not open");
  WriteAll("\a");
}

std::unique_ptr<Device> MakeTerminalDevice(GraphicsChoice graphics) {
  return std::make_unique<TerminalDevice>(graphics);
}

}  // namespace console
