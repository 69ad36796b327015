#include "console/terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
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
  input_watch_.Watch(STDIN_FILENO, wake_pipe_[0]);
  size_ = QuerySize();

  open_ = true;  // from here on Close has something to give back
  g_signals.owned = true;
  g_signals.saved = saved_termios_;
  g_signals.wake_fd = wake_pipe_[1];
  g_signals.resized = 0;
  g_signals.continued = 0;
  g_signals.gave_back = 0;
  g_signals.frame_open = 0;
  g_signals.restore_length = 0;  // until the restore is made: only the settings to put back
  InstallHandlers();
  handlers_installed_ = true;

  environment_ = ProbeEnvironment::FromProcess();
  utf8_ = LocaleIsUtf8();
  features_ = FeaturesFromEnvironment(environment_);
  // Until the answers come: what the environment says (glyphs for graphics);
  // an insisting choice of glyphs the locale cannot show fails here, before the screen is touched.
  const bool insists_on_pixels = graphics_choice_ == GraphicsChoice::Kitty || graphics_choice_ == GraphicsChoice::Sixel;
  traits_ = TraitsFor(features_, environment_, utf8_, insists_on_pixels ? GraphicsChoice::Automatic : graphics_choice_,
                      size_.pixel_width > 0);
  EnterRawMode();  // replies must not be echoed, and come at once
  PrepareRestore();
  EnterScreen();
  Ask();
}

void TerminalDevice::Ask() {
  const std::string queries = ProbeQueries(environment_, size_.pixel_width == 0);
  if (queries.empty()) return;
  // On the alternate screen, which the first frame clears: what a terminal
  // shows of a query it does not know never reaches the shell's screen.
  features_.asked = true;
  WriteAll(queries);
  asked_at_ = MonotonicSeconds();
  decoder_.AwaitReplies(asked_at_ + kRepliesAwaitedSeconds);
  if (graphics_choice_ != GraphicsChoice::Kitty && graphics_choice_ != GraphicsChoice::Sixel) return;
  AwaitAnswers(TerminalLink(STDIN_FILENO, STDOUT_FILENO), MonotonicSeconds() + kAnswerSeconds, decoder_, features_,
               typed_during_probe_);
  KeepCellSize(features_, size_);
  size_ = QuerySize();
  traits_ = TraitsFor(features_, environment_, utf8_, graphics_choice_, size_.pixel_width > 0);  // or UsageFailure
  PrepareRestore();
  TakeAnswers();  // the keyboard protocol's flags
}

void TerminalDevice::TakeAnswers() {
  KeepCellSize(features_, size_);
  const TerminalSize size = QuerySize();
  TerminalTraits traits = traits_;
  try {
    traits = TraitsFor(features_, environment_, utf8_, graphics_choice_, size.pixel_width > 0);
  } catch (const UsageFailure&) {
    // An insisting choice was granted when the device opened; a later answer does not take it back.
  }
  if (features_.kitty_keyboard && !keyboard_pushed_) PushKeyboardFlags();
  if (traits != traits_ || size != size_) {
    traits_ = traits;
    size_ = size;
    PrepareRestore();  // before any picture of a new style is sent
    renderer_.Invalidate();
    redraw_pending_ = true;
  }
}

void TerminalDevice::PushKeyboardFlags() {
  keyboard_pushed_ = true;
  PrepareRestore();  // the pop is in the restore before the push is sent
  WriteAll(std::string(kPushKeyboardFlags));
  decoder_.ReadKittyReports(true);  // from now on keys come as the protocol's reports
}

TerminalFeatures TerminalDevice::SentFeatures() const {
  TerminalFeatures sent = features_;
  sent.kitty_keyboard = keyboard_pushed_;
  return sent;
}

void TerminalDevice::AwaitLateAnswers() noexcept {
  constexpr double kMostSeconds = 0.25;
  if (!features_.asked || features_.answered) return;
  const double now = MonotonicSeconds();
  const double until = std::min(asked_at_ + kAnswerSeconds, now + kMostSeconds);
  if (until <= now) return;
  try {
    std::vector<InputEvent> dropped;  // the program has ended: keys are the shell's no more than the program's
    AwaitAnswers(TerminalLink(STDIN_FILENO, STDOUT_FILENO), until, decoder_, features_, dropped);
  } catch (...) {
    // The terminal is gone or memory ran out: nothing more to wait for.
  }
}

bool TerminalDevice::CanShowGraphics() {
  graphics_started_ = true;
  if (open_) TakeAnswers();  // at the latest now: what has come decides
  return true;
}

void TerminalDevice::EnterRawMode() {
  raw_termios_ = saved_termios_;
  MakeRaw(raw_termios_);
  g_signals.restore_armed = 1;
  raw_ = true;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_termios_) != 0) {
    throw RunTimeFailure(std::string("cannot set the terminal to raw mode: ") + std::strerror(errno));
  }
}

void TerminalDevice::EnterScreen() {
  EnterRawMode();
  screen_entered_ = true;
  WriteAll(EnterSequence(SentFeatures()));
}

void TerminalDevice::PrepareRestore() {
  const std::string restore = RestoreSequence(SentFeatures(), traits_.graphics);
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
  AwaitLateAnswers();
  // The handlers stay armed until everything is back: a signal meanwhile gives
  // the terminal back once more, which does no harm.
  if (screen_entered_) {
    try {
      const bool frame_open = g_signals.frame_open != 0;
      g_signals.frame_open = 0;
      WriteAll((frame_open ? std::string(kSyncEnd) : std::string()) +
               RestoreSequence(SentFeatures(), traits_.graphics));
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
  input_watch_.Stop();
  for (int& fd : wake_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_signals.resized = 0;
  g_signals.continued = 0;
  g_signals.gave_back = 0;
}

std::string TerminalDevice::ClosingNote() const {
  if (!text_was_clipped_) return {};
  return "the terminal was " + std::to_string(clipped_size_.columns) + "x" + std::to_string(clipped_size_.rows) +
         "; a terminal of 80x25 or more shows the whole screen";
}

TerminalSize TerminalDevice::QuerySize() const { return TerminalSizeNow(features_); }

bool TerminalDevice::StillRaw() const {
  termios now{};
  return tcgetattr(STDIN_FILENO, &now) == 0 && SameTerminalSettings(now, raw_termios_);
}

void TerminalDevice::TakeSignals() {
  if (g_signals.gave_back != 0 || g_signals.continued != 0) {
    const bool gave_back = g_signals.gave_back != 0;
    g_signals.gave_back = 0;
    g_signals.continued = 0;
    // A resume matters when the stop handler gave the terminal back, or when
    // someone changed its settings meanwhile (the shell had it while SIGSTOP
    // held the program). A SIGCONT without either (sent with no stop, or a
    // storm of them) leaves the screen as it is: no redraw per signal.
    if (gave_back || !StillRaw()) {
      EnterScreen();
      g_signals.resized = 1;  // the size may have changed while stopped
    }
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
    if (frame && g_signals.gave_back != 0) return;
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

void TerminalDevice::Show(const ShownPicture& picture) {
  if (!open_) throw RunTimeFailure("the terminal is not open");
  TakeSignals();
  redraw_pending_ = false;  // this frame is drawn in full if the renderer was invalidated
  SendFrame(renderer_.Render(picture, size_, traits_));
}

PictureParts TerminalDevice::PartsOfNextShow() {
  // Until the terminal answers, a picture may yet be shown whole; edits in
  // place go where the picture changed, on the frames that may make them.
  if (!features_.answered) return PictureParts::Whole;
  return traits_.edits_pictures && renderer_.MayEditPictureNext() ? PictureParts::LitPixelsAndRuns
                                                                  : PictureParts::LitPixels;
}

void TerminalDevice::SendFrame(const std::string& frame) {
  NoteClipping();
  WriteFrame(frame);
}

void TerminalDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  if (!open_) throw RunTimeFailure("the terminal is not open");
  const std::size_t events_before = events.size();
  auto arrived = [&] { return events.size() > events_before; };
  // Keys typed while an insisting choice waited for the terminal's answers come first.
  events.insert(events.end(), typed_during_probe_.begin(), typed_during_probe_.end());
  typed_during_probe_.clear();
  while (true) {
    RedrawIfNeeded();
    if (arrived()) return;
    const double now = MonotonicSeconds();
    const bool deadline_passed = now >= deadline;
    const Readiness ready = PollInput(PollTimeout(now, deadline, decoder_.ExpiryTime()));
    if (ready == Readiness::Interrupted) continue;
    if (ready == Readiness::Input) {
      ReadInput(events);
    } else {
      // The input was seen quiet: a lone Esc that has waited long enough is
      // the key, a stalled sequence goes. Bytes that were waiting unread
      // while the program was busy never count as a pause.
      decoder_.Expire(MonotonicSeconds(), events);
    }
    if (arrived() || deadline_passed) return;
    if (ready == Readiness::TimedOut && MonotonicSeconds() >= deadline) return;
  }
}

void TerminalDevice::RedrawIfNeeded() {
  TakeSignals();
  if (!redraw_pending_) return;
  redraw_pending_ = false;
  SendFrame(renderer_.Redraw(size_, traits_));
}

TerminalDevice::Readiness TerminalDevice::PollInput(std::optional<timespec> timeout) {
  const InputWatch::Ready ready = input_watch_.Wait(timeout ? &*timeout : nullptr);
  if (ready.failed) {
    if (errno == EINTR) return Readiness::Interrupted;
    throw RunTimeFailure(std::string("cannot wait for the keyboard: ") + std::strerror(errno));
  }
  if (ready.woken) {  // a signal handler woke the wait: its note is taken next round
    char drained[64];
    while (read(wake_pipe_[0], drained, sizeof drained) > 0) {
    }
  }
  if (ready.input_invalid) TerminalWentAway();
  if (ready.input) return Readiness::Input;
  return ready.timed_out ? Readiness::TimedOut : Readiness::Woken;
}

void TerminalDevice::ReadInput(std::vector<InputEvent>& events) {
  const ssize_t count = read(STDIN_FILENO, input_, sizeof input_);
  if (count == 0) TerminalWentAway();
  if (count < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) TerminalWentAway();
  const double arrival = MonotonicSeconds();
  for (ssize_t i = 0; i < count; ++i) decoder_.FeedWaited(input_[i], arrival, events);
  // Replies among the keys: taken once all are in, or at once while graphics run.
  if (TakeReplies(decoder_, features_) && (features_.answered || graphics_started_)) TakeAnswers();
}

void TerminalDevice::StartTone(int, double) {
  if (!open_) throw RunTimeFailure("the terminal is not open");
  WriteAll("\a");
}

std::unique_ptr<Device> MakeTerminalDevice(GraphicsChoice graphics) {
  return std::make_unique<TerminalDevice>(graphics);
}

}  // namespace console
