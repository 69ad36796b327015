// What the window tests compare screenshots against, made by the program's own
// code: the whole show runs on the headless device with a key at 6, 7, 8 and
// 9 seconds, and the text screens it showed are written as 640x350 RGB
// pictures; and where the window device puts the picture in an area.
//
//   window_reference screens DIR   writes DIR/start.rgb, DIR/intro.rgb, DIR/exit.rgb
//   window_reference fit W H       prints "x y width height"
//   window_reference scale IN W H OUT   a 640x350 RGB picture scaled as the window scales it
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/headless/headless_device.h"
#include "console/palette.h"
#include "console/picture.h"
#include "console/picture_scale.h"
#include "console/window/window_device.h"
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

int WriteScreens(const std::string& folder) {
  console::HeadlessDevice device;
  for (double at : {6.0, 7.0, 8.0, 9.0}) device.ScriptKey(at, console::CharacterKey(' '));
  Console screen(device);
  const Ending ending = RunProgram(screen);
  if (ending.status != 0) {
    std::fprintf(stderr, "window_reference: the show failed: %s\n", ending.failure.c_str());
    return 1;
  }
  struct Wanted {
    const char* name;
    double from, to;
  };
  for (const Wanted& wanted : {Wanted{"start", 0, 6}, Wanted{"intro", 6, 7}, Wanted{"exit", 8, 9}}) {
    const std::optional<console::TextScreen> shown = LastTextShown(device, wanted.from, wanted.to);
    if (!shown || !WriteRgb(*shown, folder + "/" + wanted.name + ".rgb")) {
      std::fprintf(stderr, "window_reference: no %s screen written\n", wanted.name);
      return 1;
    }
  }
  return 0;
}

int WriteScaled(const std::string& in, int width, int height, const std::string& out) {
  std::ifstream source(in, std::ios::binary);
  std::vector<console::Rgb> picture(static_cast<std::size_t>(console::kScreenWidth) * console::kScreenHeight);
  source.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size() * 3));
  if (!source) {
    std::fprintf(stderr, "window_reference: cannot read %s\n", in.c_str());
    return 1;
  }
  const console::PictureScale scale = console::MakePictureScale(width, height);
  std::vector<console::Rgb> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  console::ScalePicture(scale, picture, {0, 0, width, height}, scaled);
  std::ofstream target(out, std::ios::binary);
  target.write(reinterpret_cast<const char*>(scaled.data()), static_cast<std::streamsize>(scaled.size() * 3));
  return target ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "screens" && argc == 3) return WriteScreens(argv[2]);
  if (command == "fit" && argc == 4) {
    const console::PictureRect fit = console::FitPicture(std::atoi(argv[2]), std::atoi(argv[3]));
    std::printf("%d %d %d %d\n", fit.x, fit.y, fit.width, fit.height);
    return 0;
  }
  if (command == "scale" && argc == 6) {
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (width > 0 && height > 0) return WriteScaled(argv[2], width, height, argv[5]);
  }
  std::fputs("usage: window_reference screens DIR | fit WIDTH HEIGHT | scale IN WIDTH HEIGHT OUT\n", stderr);
  return 2;
}
