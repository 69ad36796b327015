// What the browser tests compare the page against, drawn by the program's own
// code: the whole show runs on the headless device with a key at 6, 7, 8 and
// 9 seconds, and the text screens it showed are written as 640x350 RGB
// pictures: the start notice complete (start.rgb), the intro card (intro.rgb),
// the exit notice (exit.rgb).
//
//   web_reference DIR
#include <cstdio>

#include "tests/reference_screens.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: web_reference DIR\n", stderr);
    return 2;
  }
  return WriteReferenceScreens(argv[1], "web_reference");
}
