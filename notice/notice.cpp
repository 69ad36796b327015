#include "notice/notice.h"

#include <cstdint>
#include <string_view>

#include "notice/maker_lines.h"
#include "notice/panels.h"

using console::Console;

namespace {

// How the notice is drawn, the module's one state. Only "is it the timed
// reveal" is ever asked: 1 brings the panels up one by one with pauses (at
// start-up); the exit notice's -2 is simply another value, and so draws the
// whole screen at once. 0 until the first notice.
constexpr std::int16_t kTimedReveal = 1;
constexpr std::int16_t kImmediate = -2;
std::int16_t NoticeMode = 0;

void WriteAt(Console& console, std::int16_t row, std::int16_t column, std::string_view text) {
  console.Locate(row, column);
  console.WriteText(text);
}

std::int16_t CentredColumn(std::string_view text) {
  return static_cast<std::int16_t>(40 - static_cast<int>(text.size()) / 2);
}

void RevealPause(Console& console, float seconds) {
  if (NoticeMode == kTimedReveal) Pause(console, seconds);
}

void ShowNotice(Console& console, const SharedTexts& texts, std::int16_t mode, std::int32_t wait_seconds) {
  NoticeMode = mode;
  DrawNotice(console, texts);
  console.SleepOrKey(wait_seconds);
  console.PollKey();  // the key that ended the wait
  console.SetColors(7, 0);
  console.ClearScreen();
}

}  // namespace

void ShowStartNotice(Console& console, const SharedTexts& texts) { ShowNotice(console, texts, kTimedReveal, 20); }

void ShowExitNotice(Console& console, const SharedTexts& texts) { ShowNotice(console, texts, kImmediate, 0); }

void DrawNotice(Console& console, const SharedTexts& texts) {
  using namespace maker_lines;
  console.SetTextMode();
  console.SetColors(std::nullopt, 0);
  console.ClearScreen();

  DrawPanel(console, 21, 3, 40, 16, 15, 3);
  RevealPause(console, 0.5f);

  DrawPanel(console, 35, 14, 60, 20, 15, 2);
  RevealPause(console, 0.5f);

  DrawPanel(console, 12, 10, 69, 17, 15, 1);
  WriteAt(console, 11, CentredColumn(texts.TitleText), texts.TitleText);
  WriteAt(console, 12, CentredColumn(texts.VersionText), texts.VersionText);
  WriteAt(console, 14, 33, kByLine);
  WriteAt(console, 15, CentredColumn(texts.DateText), texts.DateText);
  WriteAt(console, 16, 14, kCopyrightLine);
  RevealPause(console, 1.0f);

  DrawPanel(console, 1, 1, 30, 8, 15, 5);
  WriteAt(console, 2, 3, kContactFirst);
  WriteAt(console, 3, 3, texts.ContactText);  // nothing follows it: the command can be typed as shown
  WriteAt(console, 5, 3, kContactLast[0]);
  WriteAt(console, 6, 3, kContactLast[1]);
  WriteAt(console, 7, 3, kContactLast[2]);
  RevealPause(console, 1.0f);

  DrawPanel(console, 45, 19, 80, 25, 15, 4);
  WriteAt(console, 20, 47, kAnnouncement[0]);
  WriteAt(console, 21, 47, kAnnouncement[1]);
  WriteAt(console, 23, 47, kAnnouncement[2]);
  WriteAt(console, 24, 47, kAnnouncement[3]);
  RevealPause(console, 2.0f);

  DrawPanel(console, 4, 22, 23, 24, 15, 0);
  WriteAt(console, 23, 6, "Press any key...");
}
