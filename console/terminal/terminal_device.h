#pragma once

#include <termios.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/device.h"
#include "console/graphics_choice.h"
#include "console/terminal/input_watch.h"
#include "console/terminal/poll_timeout.h"
#include "console/terminal/terminal_input.h"
#include "console/terminal/terminal_probe.h"
#include "console/terminal/terminal_render.h"

namespace console {

// The console in the terminal it was started in: raw keyboard, the alternate
// screen (where there is one) with the cursor hidden, the text screen in
// colour and the graphics as pixels or glyphs, whichever the terminal was found
// to show; it sends only what the terminal was found to understand. It asks
// the terminal once, from the alternate screen, and never waits for the
// answers: they are read among the keys whenever they come, and taken when
// all are in, or at the latest when graphics start (later ones still count:
// a screensaver on a slow link changes from glyphs to pixels). Only an
// insisting choice of pixels waits for them, kAnswerSeconds at most. Whatever
// it changes it gives back on every ending, also when a signal ends or stops
// the program.
class TerminalDevice final : public Device {
 public:
  explicit TerminalDevice(GraphicsChoice graphics = GraphicsChoice::Automatic) : graphics_choice_(graphics) {}
  ~TerminalDevice() override { Close(); }

  void Open() override;
  bool CanShowGraphics() override;
  void Show(const ShownPicture& picture) override;
  // Cells and sixel pictures show a star field from its lit pixels alone;
  // kitty's edits in place take the changed runs with them; until the
  // terminal has said what it shows, the whole picture.
  PictureParts PartsOfNextShow() override;
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  // The terminal bell: the one sound a terminal makes.
  void StartTone(int frequency, double seconds) override;
  void Close() noexcept override;
  std::string ClosingNote() const override;

 private:
  enum class Readiness : std::uint8_t { Input, TimedOut, Woken, Interrupted };

  void EnterRawMode();
  void EnterScreen();
  // Asks the terminal what it understands, once, from the screen just entered;
  // an insisting choice of pixels waits for the answers.
  void Ask();
  // Acts on the answers so far: the cell size, the traits (a change redraws
  // all), the keyboard protocol's flags pushed once the terminal said it has it.
  void TakeAnswers();
  void PushKeyboardFlags();
  // Answers still on their way when the device closes would reach the shell
  // as typed input: a terminal asked moments ago gets a moment more.
  void AwaitLateAnswers() noexcept;
  // The features as far as the terminal has been told of them: the keyboard
  // flags count once pushed.
  TerminalFeatures SentFeatures() const;
  // Hands the restore sequence to the signal handlers; again whenever what it
  // must undo changes.
  void PrepareRestore();
  // A frame, noted as open while synchronized output holds the terminal's screen.
  void WriteFrame(const std::string& frame);
  // Acts on what the signal handlers noted: a resume that matters re-enters raw
  // mode and the alternate screen, a resize reads the new size; both need a full redraw.
  void TakeSignals();
  // Whether the terminal's settings are still the raw ones this device set.
  bool StillRaw() const;
  TerminalSize QuerySize() const;
  // Remembers a text frame that did not fit, for the closing note.
  void NoteClipping();
  // Steps of Wait: the redraw a resize or resume asked for; one wait on the
  // keyboard and the wake pipe (drained); one read of the keyboard, decoded.
  void RedrawIfNeeded();
  Readiness PollInput(std::optional<timespec> timeout);
  void ReadInput(std::vector<InputEvent>& events);
  // The one way a frame leaves the device, shown or redrawn after a resize or a resume.
  void SendFrame(const std::string& frame);
  // A frame (frame = true) is cut short when the program was stopped and resumed meanwhile.
  void WriteAll(const std::string& bytes, bool frame = false);

  bool open_ = false;
  bool handlers_installed_ = false;
  bool raw_ = false;
  bool screen_entered_ = false;
  termios saved_termios_{};
  termios raw_termios_{};
  int saved_file_flags_ = -1;
  int wake_pipe_[2] = {-1, -1};
  InputWatch input_watch_;  // the keyboard and the wake pipe's read end

  GraphicsChoice graphics_choice_;
  ProbeEnvironment environment_{};
  bool utf8_ = true;
  TerminalFeatures features_{};
  double asked_at_ = 0;
  bool graphics_started_ = false;  // graphics mode was set: the answers so far are taken at once
  bool keyboard_pushed_ = false;
  TerminalTraits traits_{};
  TerminalSize size_{};
  TerminalRenderer renderer_;
  bool redraw_pending_ = false;
  InputDecoder decoder_;
  std::vector<InputEvent> typed_during_probe_;  // typed while an insisting choice waited: handed on by the first wait
  std::uint8_t input_[4096] = {};               // one read at most: a long paste is taken in bounded bites

  bool text_was_clipped_ = false;
  TerminalSize clipped_size_{};
};

// The terminal device for the terminal on standard input and output; Open takes it over.
std::unique_ptr<Device> MakeTerminalDevice(GraphicsChoice graphics = GraphicsChoice::Automatic);

}  // namespace console
