#include "console/console.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "console/failure.h"

namespace console {

Console::Console(Device& device) : device_(device) { events_.reserve(64); }

void Console::OpenDevice() {
  if (device_open_) return;
  device_open_ = true;  // set first: Close must run even when Open fails half-way
  device_.Open();
}

void Console::TextChanged() {
  if (adapter_.mode == DisplayMode::Text) text_changed_ = true;
}

void Console::ShowIfChanged() {
  OpenDevice();
  if (adapter_.mode == DisplayMode::Text && text_changed_) {
    text_changed_ = false;
    Show();
  }
}

void Console::SetTextMode() {
  console::SetTextMode(adapter_);
  text_changed_ = true;
}

void Console::SetGraphicsPages(std::int16_t draw_page, std::int16_t show_page) {
  if (adapter_.mode != DisplayMode::Graphics) {
    OpenDevice();
    if (!device_.CanShowGraphics()) {
      throw RunTimeFailure("this display cannot show 640x350 graphics with two pages");
    }
  }
  console::SetGraphicsPages(adapter_, draw_page, show_page);
  Show();
}

void Console::Show() {
  input_just_read_ = false;
  device_.Show(stage_.Prepare(adapter_, device_.PartsOfNextShow()));
}

void Console::SetColors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background) {
  console::SetColors(adapter_, foreground, background);
}

void Console::Locate(std::int16_t row, std::int16_t column) { console::Locate(adapter_, row, column); }

void Console::WriteText(std::string_view text) {
  console::WriteText(adapter_, text);
  TextChanged();
}

void Console::ClearScreen() {
  console::ClearScreen(adapter_);
  TextChanged();
}

void Console::SetPixel(std::int16_t x, std::int16_t y, std::int16_t colour) {
  console::SetPixel(adapter_, x, y, colour);
}

void Console::FillRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour) {
  console::FillRect(adapter_, x1, y1, x2, y2, colour);
}

bool Console::TakeInput(double deadline) {
  input_just_read_ = false;
  events_.clear();
  device_.Wait(deadline, events_);
  bool key_went_down = false;
  for (const InputEvent& event : events_) {
    switch (event.kind) {
      case InputEvent::Kind::Key:
        PushKey(keys_, event.key);
        key_went_down = true;
        break;
      case InputEvent::Kind::KeyDownOnly: key_went_down = true; break;
      case InputEvent::Kind::Close: throw CloseRequested();
      case InputEvent::Kind::Pointer: activity_ = true; break;
    }
  }
  if (key_went_down) activity_ = true;
  return key_went_down;
}

std::string Console::PollKey() {
  ShowIfChanged();
  LookAtInput();
  const std::optional<PcKey> key = PopKey(keys_);
  return key ? KeyText(*key) : std::string();
}

bool Console::TakeActivity() {
  ShowIfChanged();
  LookAtInput();
  const bool seen = activity_;
  activity_ = false;
  return seen;
}

void Console::SleepOrKey(std::int32_t seconds) {
  ShowIfChanged();
  TakeInput(-std::numeric_limits<double>::infinity());  // keys typed before the wait do not end it
  const double deadline = seconds == 0 ? std::numeric_limits<double>::infinity() : device_.MonotonicSeconds() + seconds;
  while (!TakeInput(deadline)) {
    if (device_.MonotonicSeconds() >= deadline) return;
  }
}

float Console::ClockSeconds() {
  OpenDevice();
  const double hundredths = std::floor(device_.TimeOfDaySeconds() * 100.0);
  return static_cast<float>(hundredths / 100.0);
}

void Console::SeedRandom(double seed) { SeedGenerator(random_, seed); }

float Console::RandomUnit() { return NextUnit(random_); }

void Console::Tone(std::int16_t frequency, std::int16_t ticks) {
  if (frequency < 37 || ticks < 0) throw RunTimeFailure("a tone of that pitch or length cannot be played");
  if (!device_open_) return;  // nothing to play on before the device is up
  const double seconds = ticks / kClockTicksPerSecond;
  device_.StartTone(frequency, seconds);
  tone_ends_ = device_.MonotonicSeconds() + seconds;
}

double Console::MonotonicSeconds() {
  OpenDevice();
  return device_.MonotonicSeconds();
}

void Console::WaitUntil(double deadline) {
  ShowIfChanged();
  do {
    TakeInput(deadline);
  } while (device_.MonotonicSeconds() < deadline);
  input_just_read_ = true;  // the last wait looked at the keyboard as it ended
}

void Console::LookAtInput() {
  // Right after a wait that ended at its deadline, the device has just looked:
  // a key typed in the moments since is read by the next wait, a frame later
  // at most, and the frame costs one look at the keyboard instead of two.
  if (std::exchange(input_just_read_, false)) return;
  TakeInput(-std::numeric_limits<double>::infinity());
}

void Console::EndProgram() noexcept {
  if (ended_) return;
  ended_ = true;
  if (device_open_) {
    try {
      // The beep must be heard: let it finish, but never wait more than a tick.
      const double now = device_.MonotonicSeconds();
      const double until = std::min(tone_ends_, now + 1 / kClockTicksPerSecond);
      while (device_.MonotonicSeconds() < until) {
        events_.clear();
        device_.Wait(until, events_);
      }
      device_.StopTone();
    } catch (...) {
      // The device is failing; closing it below is all that is left to do.
    }
  }
  device_.Close();
}

}  // namespace console
