#include "starfield/driver.h"

#include <exception>

#include "console/failure.h"
#include "notice/maker_lines.h"
#include "notice/notice.h"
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

namespace {

// Runs one way through the program under the one failure handler.
template <typename Steps>
Ending UnderFailureEnding(Console& console, Steps steps) {
  try {
    steps();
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

// The seeding and sizing the star field starts from, as the show does them after the intro.
void SeedAndSizeStarField(Console& console, StarField& field) {
  console.SeedRandom(console.ClockSeconds());
  SizeStarField(field, kStarTotal);
}

}  // namespace

Ending RunProgram(Console& console) {
  return UnderFailureEnding(console, [&console] {
    const SharedTexts texts = SetSharedTexts();
    ShowStartNotice(console, texts);
    ShowIntro(console, texts);
    console.SleepOrKey(10);  // the key that ends it is flushed by the star field's set-up
    StarField field;
    SeedAndSizeStarField(console, field);
    console.ClearScreen();
    RunStarField(console, field);
    ShowExitNotice(console, texts);
  });
}

Ending RunScreensaver(Console& console) {
  return UnderFailureEnding(console, [&console] {
    StarField field;
    SeedAndSizeStarField(console, field);
    SetUpStarField(console, field);
    console.TakeActivity();  // like the set-up's key flush: what came before the first frame does not count
    FramePacer pacer;
    do {
      DrawStarFrame(console, field);
      PaceFrame(console, pacer);
    } while (!console.TakeActivity());
  });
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
