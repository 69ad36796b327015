#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/device.h"

namespace console {

// A frame the headless device was shown, with the virtual time it was shown at.
struct ShownFrame {
  double time = 0;
  DisplayMode mode = DisplayMode::Text;
  TextScreen text{};                 // the text screen (text mode)
  std::vector<std::uint8_t> pixels;  // the shown page (graphics mode)
};

struct PlayedTone {
  double time;
  int frequency;
  double seconds;
};

// The device for tests. Its clock is virtual and moves only when the program
// waits, so a 20-second wait takes no real time; input is a script of events
// at given times; every shown frame is kept with its time.
class HeadlessDevice final : public Device {
 public:
  struct Options {
    double time_of_day_at_start = 12 * 3600.0;  // noon
    bool graphics = true;                       // false: a display without 640x350 graphics
    std::size_t frames_kept = 4096;             // older frames are dropped (frames_shown still counts them)
  };

  HeadlessDevice();
  explicit HeadlessDevice(Options options);

  // Input script: events play at their times, in time order.
  void ScriptKey(double at, PcKey key);
  void ScriptText(double at, std::string_view characters);  // one key per character
  void ScriptModifierDown(double at);
  void ScriptClose(double at);
  void ScriptPointer(double at);  // a mouse button or a long mouse movement

  void Open() override;
  bool CanShowGraphics() override { return options_.graphics; }
  void Show(const ShownPicture& picture) override;
  double MonotonicSeconds() override { return now_; }
  double TimeOfDaySeconds() override;
  // Advances the virtual clock to the next scripted event or the deadline.
  // Throws RunTimeFailure when asked to wait forever with nothing left to play.
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  void StartTone(int frequency, double seconds) override;
  void Close() noexcept override { ++times_closed_; }

  const std::deque<ShownFrame>& frames() const { return frames_; }
  std::size_t frames_shown() const { return frames_shown_; }
  const std::vector<PlayedTone>& tones() const { return tones_; }
  int times_opened() const { return times_opened_; }
  int times_closed() const { return times_closed_; }
  double now() const { return now_; }
  std::size_t waits() const { return waits_; }

 private:
  struct Scripted {
    double at;
    InputEvent event;
  };
  void Script(double at, InputEvent event);

  Options options_;
  double now_ = 0;
  std::deque<Scripted> script_;
  std::deque<ShownFrame> frames_;
  std::size_t frames_shown_ = 0;
  std::vector<PlayedTone> tones_;
  std::size_t waits_ = 0;
  int times_opened_ = 0;
  int times_closed_ = 0;
};

// A text screen as text: 25 lines of glyphs (UTF-8), a blank line, 25 lines of
// foreground digits (hex), a blank line, 25 lines of background digits.
std::string DumpTextScreen(const TextScreen& screen);

}  // namespace console
