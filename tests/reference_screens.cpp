/*
 * Plays the show once, picks three of its recorded text frames by time, and turns each into raw
 * bytes, three per pixel with no header. No picture is written unless the show ended with status
 * 0.
 */
#include "tests/reference_screens.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "console/headless/headless_device.h"
#include "console/palette.h"
#include "console/picture.h"
#include "starfield/driver.h"

namespace {

// The last text screen shown in [from, to).
std::optional<console::TextScreen> LastTextShown(const console::HeadlessDevice& device, double from, double to) {
  // Later matches overwrite earlier ones; the result stays empty if none falls in the range. As
  // the end is excluded, a frame at exactly 6 seconds counts as intro, not start.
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
    // The mask keeps the index within 0 to 15.
    const console::Rgb colour = console::kPalette[index & 15];
    rgb += static_cast<char>(colour.r);
    rgb += static_cast<char>(colour.g);
    rgb += static_cast<char>(colour.b);
  }
  // Binary mode stops byte 10 from being expanded to a line ending on some platforms. The folder
  // must already exist, since a file stream does not create it.
  std::ofstream out(path, std::ios::binary);
  out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(out);
}

}  // namespace

int WriteReferenceScreens(const std::string& folder, const char* tool) {
  console::HeadlessDevice device;
  // In turn these end the start notice, the intro, the star field and the exit notice.
  for (double at : {6.0, 7.0, 8.0, 9.0}) device.ScriptKey(at, console::CharacterKey(' '));
  console::Console screen(device);
  const Ending ending = RunProgram(screen);
  if (ending.status != 0) {
    std::fprintf(stderr, "%s: the show failed: %s\n", tool, ending.failure.c_str());
    return 1;
  }
  struct Wanted {
    const char* name;
    double from, to;
  };
  // The gap from 7 to 8 is the star field, which has no text screen to pick.
  for (const Wanted& wanted : {Wanted{"start", 0, 6}, Wanted{"intro", 6, 7}, Wanted{"exit", 8, 9}}) {
    const std::optional<console::TextScreen> shown = LastTextShown(device, wanted.from, wanted.to);
    // The first failure stops the loop, leaving pictures already written in place.
    if (!shown || !WriteRgb(*shown, folder + "/" + wanted.name + ".rgb")) {
      std::fprintf(stderr, "%s: no %s screen written\n", tool, wanted.name);
      return 1;
    }
  }
  return 0;
}
