#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/adapter.h"
#include "console/device.h"
#include "console/key_queue.h"
#include "console/random.h"
#include "console/shown_picture.h"

namespace console {

inline constexpr double kClockTicksPerSecond = 18.2;

// The PC console the program draws on and reads from: the adapter's memory,
// the keyboard buffer, the clock, the random generator and the speaker, over
// one device. It shows the adapter's state when a monitor would have shown it
// to a person: at every graphics page switch, and in text mode before any
// poll or wait once the screen has changed.
class Console {
 public:
  explicit Console(Device& device);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void SetTextMode();
  void SetGraphicsPages(std::int16_t draw_page, std::int16_t show_page);
  void SetColors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background = std::nullopt);
  void Locate(std::int16_t row, std::int16_t column);
  void WriteText(std::string_view text);
  void ClearScreen();
  void SetPixel(std::int16_t x, std::int16_t y, std::int16_t colour);
  void FillRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour);

  // Returns at once: empty when no key waits, else one key (two characters,
  // the first 0, for an extended key).
  std::string PollKey();
  // Returns when the seconds have passed or a key goes down during the wait;
  // keys already waiting neither end it nor are taken. 0 waits for a key only.
  void SleepOrKey(std::int32_t seconds);
  // Seconds since midnight, to the hundredth.
  float ClockSeconds();
  void SeedRandom(double seed);
  float RandomUnit();
  // Starts a tone of `ticks` clock ticks and returns at once.
  void Tone(std::int16_t frequency, std::int16_t ticks);
  // Lets a sounding tone finish (at most one tick more), then gives the display
  // back. Never throws; safe after any failure and safe to repeat.
  void EndProgram() noexcept;

  // Waiting on the monotonic clock, for pauses and frame pacing.
  double MonotonicSeconds();
  // Blocks until the monotonic clock reaches the deadline; keys that arrive
  // meanwhile go into the keyboard buffer.
  void WaitUntil(double deadline);

  // Whether a key went down (a shift alone too) or the mouse was used since
  // the last call: what ends a screensaver. Keys stay in the buffer.
  bool TakeActivity();

  const Adapter& adapter() const { return adapter_; }
  std::size_t keys_waiting() const { return keys_.count; }

 private:
  void OpenDevice();
  void ShowIfChanged();
  void TextChanged();
  // Waits in the device and files what arrived; returns whether a key went down.
  bool TakeInput(double deadline);
  // What a poll does: a look at the input, unless the wait just before took one.
  void LookAtInput();

  void Show();

  Device& device_;
  Adapter adapter_;
  PictureStage stage_;
  KeyQueue keys_;
  RandomGenerator random_;
  std::vector<InputEvent> events_;
  bool device_open_ = false;
  bool ended_ = false;
  bool text_changed_ = true;
  bool activity_ = false;
  bool input_just_read_ = false;  // the device's last call was a wait that looked at the input at its deadline
  double tone_ends_ = 0;
};

}  // namespace console
