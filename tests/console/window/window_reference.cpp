// What the window tests compare screenshots against, made by the program's own
// code: the whole show runs on the headless device with a key at 6, 7, 8 and
// 9 seconds, and the text screens it showed are written as 640x350 RGB
// pictures; and where the window device puts the picture in an area.
//
//   window_reference screens DIR   writes DIR/start.rgb, DIR/intro.rgb, DIR/exit.rgb
//   window_reference fit W H       prints "x y width height"
//   window_reference scale IN W H OUT   a 640x350 RGB picture scaled as the window scales it
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/palette.h"
#include "console/picture.h"
#include "console/picture_scale.h"
#include "console/window/window_device.h"
#include "tests/reference_screens.h"

namespace {

int WriteScaled(const std::string& in, int width, int height, const std::string& out) {
  std::ifstream source(in, std::ios::binary);
  std::vector<console::Rgb> picture(static_cast<std::size_t>(console::kScreenWidth) * console::kScreenHeight);
  source.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size() * 3));
  if (!source) {
    std::fprintf(stderr, "window_reference: cannot read %s\n", in.c_str());
    return 1;
  }
  // The pictures are the palette's colours: back to palette indices, as the program scales them.
  std::vector<std::uint8_t> indices(picture.size());
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const auto colour = std::find(console::kPalette.begin(), console::kPalette.end(), picture[i]);
    indices[i] = static_cast<std::uint8_t>(colour == console::kPalette.end() ? 0 : colour - console::kPalette.begin());
  }
  const console::PictureScale scale = console::MakePictureScale(width, height);
  std::vector<console::Rgb> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  console::ScalePicture(scale, indices, {0, 0, width, height}, scaled);
  std::ofstream target(out, std::ios::binary);
  target.write(reinterpret_cast<const char*>(scaled.data()), static_cast<std::streamsize>(scaled.size() * 3));
  return target ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "screens" && argc == 3) return WriteReferenceScreens(argv[2], "window_reference");
  if (command == "fit" && argc == 4) {
    const console::PixelRect fit = console::FitPicture(std::atoi(argv[2]), std::atoi(argv[3]));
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
