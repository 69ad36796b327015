#pragma once

#include "console/console.h"
#include "notice/shared_texts.h"

// The start-up notice: six panels come up one after another over 5 seconds,
// then the screen stays up to 20 seconds or until a key. Ends on a cleared
// light-grey-on-black text screen.
void ShowStartNotice(console::Console& console, const SharedTexts& texts);
// The exit notice: drawn at once, it stays until a key, which it consumes.
void ShowExitNotice(console::Console& console, const SharedTexts& texts);
// Draws the six panels, pausing between them when the notice mode is the timed reveal.
void DrawNotice(console::Console& console, const SharedTexts& texts);
