// What the hack's screenshots are checked against, made by the core's own fit
// and scaler, as the hack uses them; RGB files, three bytes a pixel, row by row.
//
//   hack_reference picture SHOT W H PICTURE   the 640x350 picture a W x H window shows, read back from the
//                                             window pixels that show one picture pixel alone; status 1
//                                             when such a pixel is not one of the palette's colours
//   hack_reference window PICTURE W H SHOT    the W x H window as the hack draws that picture: black around it
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/adapter.h"
#include "console/palette.h"
#include "console/picture_scale.h"

namespace {

using console::Rgb;

std::vector<Rgb> Read(const std::string& path, std::size_t pixels) {
  std::vector<Rgb> rgb(pixels);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(pixels * 3));
  if (!in) rgb.clear();
  return rgb;
}

bool Write(const std::string& path, const std::vector<Rgb>& rgb) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size() * 3));
  return static_cast<bool>(out);
}

// For each picture column (row): a window column (row) of the fit that reads it alone.
std::vector<int> PureTaps(const std::vector<console::ScaleTap>& taps, int source) {
  std::vector<int> pure(static_cast<std::size_t>(source), -1);
  for (std::size_t t = 0; t < taps.size(); ++t) {
    const console::ScaleTap& tap = taps[t];
    if (tap.first == tap.last || tap.weight == 0) pure[static_cast<std::size_t>(tap.first)] = static_cast<int>(t);
    if (tap.weight == 256) pure[static_cast<std::size_t>(tap.last)] = static_cast<int>(t);
  }
  return pure;
}

int PictureFromShot(const std::string& shot_path, int width, int height, const std::string& picture_path) {
  const std::vector<Rgb> shot = Read(shot_path, static_cast<std::size_t>(width) * height);
  const console::PixelRect fit = console::FitPicture(width, height);
  const console::PictureScale scale = console::MakePictureScale(fit.width, fit.height);
  if (shot.empty() || console::ShrinksOnly(scale)) {
    std::fprintf(stderr, "hack_reference: no picture to read back from %s\n", shot_path.c_str());
    return 2;
  }
  const std::vector<int> columns = PureTaps(scale.columns, console::kScreenWidth);
  const std::vector<int> rows = PureTaps(scale.rows, console::kScreenHeight);
  std::vector<Rgb> picture(console::kPagePixels);
  int strange = 0;
  for (int y = 0; y < console::kScreenHeight; ++y) {
    for (int x = 0; x < console::kScreenWidth; ++x) {
      const int tx = columns[static_cast<std::size_t>(x)];
      const int ty = rows[static_cast<std::size_t>(y)];
      if (tx < 0 || ty < 0) return 2;  // an enlarged picture has a window pixel for each of its own
      const Rgb seen = shot[static_cast<std::size_t>(fit.y + ty) * width + static_cast<std::size_t>(fit.x + tx)];
      const bool palette =
          std::find(console::kPalette.begin(), console::kPalette.end(), seen) != console::kPalette.end();
      if (!palette && strange++ < 5) std::fprintf(stderr, "picture pixel %d,%d is shown in no palette colour\n", x, y);
      picture[static_cast<std::size_t>(y) * console::kScreenWidth + x] = palette ? seen : Rgb{0, 0, 0};
    }
  }
  if (!Write(picture_path, picture)) return 2;
  return strange == 0 ? 0 : 1;
}

int WindowFromPicture(const std::string& picture_path, int width, int height, const std::string& shot_path) {
  const std::vector<Rgb> picture = Read(picture_path, console::kPagePixels);
  if (picture.empty()) return 2;
  std::vector<std::uint8_t> indices(picture.size());
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const auto colour = std::find(console::kPalette.begin(), console::kPalette.end(), picture[i]);
    indices[i] = static_cast<std::uint8_t>(colour == console::kPalette.end() ? 0 : colour - console::kPalette.begin());
  }
  const console::PixelRect fit = console::FitPicture(width, height);
  const console::PictureScale scale = console::MakePictureScale(fit.width, fit.height);
  std::vector<Rgb> scaled(static_cast<std::size_t>(fit.width) * static_cast<std::size_t>(fit.height));
  if (console::ShrinksOnly(scale)) {  // palette indices, the brightest kept
    std::vector<std::uint8_t> shrunk(scaled.size());
    console::ScalePicture(scale, indices, {0, 0, fit.width, fit.height}, shrunk);
    for (std::size_t i = 0; i < shrunk.size(); ++i) scaled[i] = console::kPalette[shrunk[i] & 15U];
  } else {
    console::ScalePicture(scale, indices, {0, 0, fit.width, fit.height}, scaled);
  }
  std::vector<Rgb> window(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb{0, 0, 0});
  for (int y = 0; y < fit.height; ++y) {
    std::copy_n(scaled.begin() + static_cast<std::ptrdiff_t>(y) * fit.width, fit.width,
                window.begin() + static_cast<std::ptrdiff_t>(fit.y + y) * width + fit.x);
  }
  return Write(shot_path, window) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6) {
    const std::string command = argv[1];
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (width > 0 && height > 0 && command == "picture") return PictureFromShot(argv[2], width, height, argv[5]);
    if (width > 0 && height > 0 && command == "window") return WindowFromPicture(argv[2], width, height, argv[5]);
  }
  std::fputs("usage: hack_reference picture SHOT WIDTH HEIGHT PICTURE | window PICTURE WIDTH HEIGHT SHOT\n", stderr);
  return 2;
}
