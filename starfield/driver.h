#pragma once

#include <string>

#include "console/console.h"
#include "notice/shared_texts.h"

inline constexpr std::int16_t kStarTotal = 100;

// How a run ended: the exit status, and for a failure what failed.
struct Ending {
  int status = 0;
  std::string failure;
};

// The four shared texts, set once before anything is shown.
SharedTexts SetSharedTexts();
// The whole show in its fixed order. Every run-time failure, from any part of
// the program or inside the console, ends in FailureEnding.
Ending RunProgram(console::Console& console);
// The screensaver's way through: the star field alone from its first frame,
// seeded, sized and paced as in the show, until a key goes down or the mouse
// is used (or the display asks the program to end); then the close-down.
Ending RunScreensaver(console::Console& console);
// Text mode, a cleared screen, light-grey foreground, the display given back.
void CloseDown(console::Console& console) noexcept;
// A short 2000 Hz beep, then the close-down.
void FailureEnding(console::Console& console) noexcept;
