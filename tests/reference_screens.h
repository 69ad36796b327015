#pragma once

#include <string>

// The show's text screens as the program itself draws them, for the tests that
// compare a real display against them: the whole show runs on the headless
// device with a key at 6, 7, 8 and 9 seconds, and the start notice complete,
// the intro card and the exit notice are written to folder as 640x350 RGB
// pictures (start.rgb, intro.rgb, exit.rgb). Returns the tool's exit status;
// a failure is told on standard error under the tool's name.
int WriteReferenceScreens(const std::string& folder, const char* tool);
