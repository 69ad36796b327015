#pragma once

#include "console/console.h"
#include "notice/shared_texts.h"

// The title card between the start-up notice and the star field: one magenta
// panel in the middle of the text screen. It only draws.
void ShowIntro(console::Console& console, const SharedTexts& texts);
