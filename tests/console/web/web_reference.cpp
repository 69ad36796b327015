// What the browser tests compare the page against, drawn by the program's own
// code: the whole show runs on the headless device with a key at 6, 7, 8 and
// 9 seconds, and the text screens it showed are written as 640x350 RGB
// pictures: the start notice complete (start.rgb), the intro card (intro.rgb),
// the exit notice (exit.rgb).
//
//   web_reference DIR
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/headless/headless_device.h"
#include "console/palette.h"
#include "console/picture.h"
#include "starfield/driver.h"

using console::Console;

namespace {

// The last text screen shown in [from, to).
std::optional<console::TextScreen> LastTextShown(const console::HeadlessDevice& device, double from, double to) {
  std::optional<console::TextScreen> last;
  for (const console::ShownFrame& frame : device.frames()) {
    if (frame.mode == console::DisplayMode::Text && frame.time >= from && frame.time < to) last = frame.text;
  }
  return last;
}

bool WriteRgb(const console::TextScreen& screen, const std::string& path) {
  std::vector<std::uint8_t> picture;
  console::RenderTextScreen(screen, picture);
  std::string rgb;
  rgb.reserve(picture.size() * 3);
  for (std::uint8_t index : picture) {
    const console::Rgb colour = console::kPalette[index & 15];
    rgb += static_cast<char>(colour.r);
    rgb += static_cast<char>(colour.g);
    rgb += static_cast<char>(colour.b);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: web_reference DIR\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  console::HeadlessDevice device;
  for (double at : {6.0, 7.0, 8.0, 9.0}) device.ScriptKey(at, console::CharacterKey(' '));
  Console screen(device);
  const Ending ending = RunProgram(screen);
  if (ending.status != 0) {
    std::fprintf(stderr, "web_reference: the show failed: %s\n", ending.failure.c_str());
    return 1;
  }
  struct Wanted {
    const char* name;
    double from, to;
  };
  for (const Wanted& wanted : {Wanted{"start", 0, 6}, Wanted{"intro", 6, 7}, Wanted{"exit", 8, 9}}) {
    const std::optional<console::TextScreen> shown = LastTextShown(device, wanted.from, wanted.to);
    if (!shown || !WriteRgb(*shown, folder + "/" + wanted.name + ".rgb")) {
      std::fprintf(stderr, "web_reference: no %s screen written\n", wanted.name);
      return 1;
    }
  }
  return 0;
}
