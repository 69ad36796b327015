#pragma once

#include <string>
#include <vector>

#include "console/adapter.h"
#include "console/keys.h"
#include "console/shown_picture.h"
#include "console/system_clock.h"

namespace console {

// A device shows what the adapter's visible state holds and brings the outside
// world in: keys, the clock, waiting and the speaker. It is the only place that
// knows about a particular window system or terminal.
class Device {
 public:
  Device() = default;
  Device(const Device&) = delete;  // a device stands for one display and keyboard
  Device& operator=(const Device&) = delete;
  virtual ~Device() = default;

  // Takes over the display and keyboard. The console calls it once, before
  // any call below except Close; a second call does nothing (the factory hands
  // out the window already open). Throws RunTimeFailure when the device cannot
  // be used, and leaves Close something safe to undo.
  virtual void Open() = 0;

  // Whether the device can show the 640x350 graphics screen with two pages
  // (every real one can). Asked when graphics mode is first set; false makes
  // that a run-time failure.
  virtual bool CanShowGraphics() { return true; }

  // Shows the picture the console prepared of the adapter's visible state
  // (shown_picture.h): the device converts it to its own form and sends what
  // changed. The console calls it on every page flip, and for text that
  // changed before it polls or waits for keys. The picture stays valid and
  // unchanged until the next Show, so a device may draw it again meanwhile
  // (a window exposed, a terminal resized). May throw RunTimeFailure (the
  // display went away).
  virtual void Show(const ShownPicture& picture) = 0;

  // What the next Show reads of a picture whose lit pixels are known (a star
  // field). A device that shows them without the picture's pixels says so, and
  // the console spares itself keeping the whole picture until the device asks
  // for it again: that Show's picture is whole again, all of it changed.
  // Asked before every Show.
  virtual PictureParts PartsOfNextShow() { return PictureParts::Whole; }

  // Seconds on a clock that never jumps back and never wraps: the machine's
  // monotonic clock unless the device keeps its own (the headless's is virtual).
  virtual double MonotonicSeconds() { return SystemMonotonicSeconds(); }

  // Local time of day, seconds since midnight (fractions included): the machine's unless the device knows better.
  virtual double TimeOfDaySeconds() { return SystemTimeOfDaySeconds(); }

  // Blocks until input arrives or MonotonicSeconds() reaches the deadline
  // (infinity waits for input only), then appends what arrived to events and
  // returns; events that are no input (a window exposed, a terminal resized)
  // are handled inside and do not end the wait. Returns at once, after one
  // look at the input, when the deadline has passed. Never spins. May throw
  // RunTimeFailure (the keyboard went away).
  virtual void Wait(double deadline, std::vector<InputEvent>& events) = 0;

  // Starts a tone of the given frequency and length and returns at once. A
  // terminal rings its bell instead; a window without a speaker, and a
  // device that has none (the hack: a screensaver never beeps), stay silent.
  virtual void StartTone(int /*frequency*/, double /*seconds*/) {}
  // Silences a tone that is still sounding (nothing to do for a bell).
  virtual void StopTone() {}

  // Gives the display and keyboard back as they were found. Safe to call more
  // than once, before Open, and after any failure inside the device; never
  // throws. A window lets a tone that is still sounding finish first.
  virtual void Close() noexcept = 0;

  // A line for standard error once the device is closed (empty: nothing to say).
  virtual std::string ClosingNote() const { return {}; }
};

}  // namespace console
