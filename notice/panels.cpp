/*
 * Draws framed panels on the text screen and holds the timed wait between them. Both functions
 * work through the Console they are given and keep nothing between calls. A panel overwrites
 * whatever lies under it, so the order of the calls decides which one ends up on top.
 */
#include "notice/panels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using console::Console;

namespace {

constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';

}  // namespace

void DrawPanel(Console& console, std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
               std::int16_t foreground, std::int16_t background) {
  // Columns strictly between the sides: 12 and 69 leave 56, columns 13 to 68. Sides that touch or
  // cross give 0 or less, and the clamps below keep a negative width from turning into a huge
  // string length.
  const int width = right - left - 1;
  const std::string edge(static_cast<std::size_t>(std::max(width, 0)), kHorizontal);
  const std::string interior(static_cast<std::size_t>(std::max(width, 0)), ' ');
  console.SetColors(static_cast<std::int16_t>(foreground % 16), static_cast<std::int16_t>(background % 8));

  console.Locate(top, left);
  console.WriteText(std::string(1, kTopLeft));
  console.WriteText(edge);
  console.WriteText(std::string(1, kTopRight));
  const std::int16_t last_middle_row = static_cast<std::int16_t>(bottom - 1);
  for (std::int16_t row = static_cast<std::int16_t>(top + 1); row <= last_middle_row; ++row) {
    console.Locate(row, left);
    console.WriteText(std::string(1, kVertical));
    console.WriteText(interior);
    console.WriteText(std::string(1, kVertical));
  }
  console.Locate(bottom, left);
  console.WriteText(std::string(1, kBottomLeft));
  console.WriteText(edge);
  console.WriteText(std::string(1, kBottomRight));
}

void Pause(Console& console, float seconds) {
  // Elapsed time on the monotonic clock, so a pause across midnight ends on time.
  const double target = console.MonotonicSeconds() + seconds;
  // The test in the loop is strict, so waking exactly on the target would not end the pause; the
  // next double above it is the earliest time that does.
  const double just_past_target = std::nextafter(target, std::numeric_limits<double>::infinity());
  while (true) {
    while (!console.PollKey().empty()) {
    }
    if (console.MonotonicSeconds() > target) return;
    console.WaitUntil(just_past_target);
  }
}
