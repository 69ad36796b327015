/*
 * Plays a script of input against a virtual clock and records what the program shows and sounds.
 * The script is kept sorted by time; Wait takes events from its front and is the one place where
 * the clock advances, so frames and tones are stamped with the time the last wait reached. A
 * screen can also be dumped as text.
 */
#include "console/headless/headless_device.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "console/codepage.h"
#include "console/failure.h"

namespace console {

HeadlessDevice::HeadlessDevice() : HeadlessDevice(Options{}) {}
HeadlessDevice::HeadlessDevice(Options options) : options_(options) {}

void HeadlessDevice::Script(double at, InputEvent event) {
  // The first event strictly later than `at`: events of equal time stay in the order they were
  // scripted, which keeps ScriptText's characters in sequence.
  auto later =
      std::upper_bound(script_.begin(), script_.end(), at, [](double time, const Scripted& s) { return time < s.at; });
  script_.insert(later, Scripted{at, event});
}

void HeadlessDevice::ScriptKey(double at, PcKey key) { Script(at, InputEvent::Pressed(key)); }

void HeadlessDevice::ScriptText(double at, std::string_view characters) {
  for (char c : characters) ScriptKey(at, CharacterKey(static_cast<std::uint8_t>(c)));
}

void HeadlessDevice::ScriptModifierDown(double at) { Script(at, InputEvent::ModifierDown()); }
void HeadlessDevice::ScriptClose(double at) { Script(at, InputEvent::CloseRequest()); }
void HeadlessDevice::ScriptPointer(double at) { Script(at, InputEvent::PointerUsed()); }

void HeadlessDevice::Open() { ++times_opened_; }

void HeadlessDevice::Show(const ShownPicture& picture) {
  ++frames_shown_;
  // Returning here also keeps pop_front below from running on an empty queue.
  if (options_.frames_kept == 0) return;
  if (frames_.size() == options_.frames_kept) frames_.pop_front();
  ShownFrame& frame = frames_.emplace_back();
  frame.time = now_;
  frame.mode = picture.mode;
  if (picture.mode == DisplayMode::Text) {
    frame.text = *picture.text;
  } else {
    frame.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  }
}

// Wraps at midnight: a start of 86390 and a clock at 20 give 10.
double HeadlessDevice::TimeOfDaySeconds() { return std::fmod(options_.time_of_day_at_start + now_, 24 * 3600.0); }

void HeadlessDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  ++waits_;
  // A deadline already past counts as now, so events that are due still come.
  if (!script_.empty() && script_.front().at <= std::max(deadline, now_)) {
    // An overdue event plays now, as the clock never runs back: at 5, with events scripted for 3
    // and 5 and a deadline of 4, both are delivered and the clock stays at 5.
    const double at = std::max(script_.front().at, now_);
    now_ = at;
    while (!script_.empty() && script_.front().at <= at) {
      events.push_back(script_.front().event);
      script_.pop_front();
    }
    return;
  }
  // Without an event to stop at, the clock would become infinite.
  if (deadline == std::numeric_limits<double>::infinity()) {
    throw RunTimeFailure("headless device: waiting for a key with none left in the script");
  }
  now_ = std::max(now_, deadline);
}

void HeadlessDevice::StartTone(int frequency, double seconds) {
  tones_.push_back(PlayedTone{now_, frequency, seconds});
}

std::string DumpTextScreen(const TextScreen& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column) {
      AppendUtf8(out, Cp437ToUnicode(CellAt(screen, row, column).glyph));
    }
    out += '\n';
  }
  for (int layer = 0; layer < 2; ++layer) {
    out += '\n';
    for (int row = 1; row <= kTextRows; ++row) {
      for (int column = 1; column <= kTextColumns; ++column) {
        const TextCell& cell = CellAt(screen, row, column);
        // The mask keeps the colour within the sixteen digits.
        out += kHex[(layer == 0 ? cell.foreground : cell.background) & 15];
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace console
