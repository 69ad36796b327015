#include "starfield/driver.h"

#include <exception>

#include "console/failure.h"
#include "sharware/maker_lines.h"
#include "sharware/notice.h"
#include "starfield/intro.h"
#include "starfield/star_field.h"

using console::Console;

SharedTexts SetSharedTexts() {
  SharedTexts texts;
  texts.TitleText = "Velmorandistrel";
  texts.VersionText = "Version 1.1";
  texts.DateText = "May 31, 1993";
  texts.ContactText = std::string(maker_lines::kContactText);
  return texts;
}

Ending RunProgram(Console& console) {
  // Everything below runs under the one failure handler.
  try {
    const SharedTexts texts = SetSharedTexts();
    ShowStartNotice(console, texts);
    ShowIntro(console, texts);
    console.SleepOrKey(10);  // the key that ends it is flushed by the star field's set-up
    console.SeedRandom(console.ClockSeconds());
    StarField field;
    SizeStarField(field, kStarTotal);
    console.ClearScreen();
    RunStarField(console, field);
    ShowExitNotice(console, texts);
    CloseDown(console);
    return Ending{0, {}};
  } catch (const console::CloseRequested&) {
    CloseDown(console);
    return Ending{0, {}};
  } catch (const std::exception& failure) {
    FailureEnding(console);
    return Ending{1, failure.what()};
  } catch (...) {
    FailureEnding(console);
    return Ending{1, "an unknown failure"};
  }
}

void CloseDown(Console& console) noexcept {
  try {
    console.SetTextMode();
    console.ClearScreen();
    console.SetColors(7);
  } catch (...) {
    // Only the adapter's memory is touched here; nothing can be left half-done that matters.
  }
  console.EndProgram();
}

void FailureEnding(Console& console) noexcept {
  try {
    console.Tone(2000, 1);
  } catch (...) {
    // A device too broken to beep still gets closed down.
  }
  CloseDown(console);
}
