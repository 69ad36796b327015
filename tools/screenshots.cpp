// Draws the README's pictures and the menu icons with the program itself: the
// whole show runs on the headless device, keys pressed at fixed virtual times,
// and chosen frames are written out as PNG files.
//
//   velmorandistrel-screenshots DOCS_DIR ICONS_DIR
//
// DOCS_DIR gets notice.png, intro.png, starfield.png and starfield-animation.png
// (an animated PNG); ICONS_DIR gets SIZExSIZE/velmorandistrel.png for each icon size.
// The virtual clock, and the random generator started from it, make every run draw the same pictures.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/font.h"
#include "console/headless/headless_device.h"
#include "console/palette.h"
#include "console/picture.h"
#include "console/png.h"
#include "starfield/driver.h"
#include "starfield/star_field.h"

namespace {

using console::IndexedImage;
using console::ShownFrame;

// When the scripted keys go down, in virtual seconds from the start.
constexpr double kNoticeKey = 6.0;       // the notice is complete after its 5-second reveal
constexpr double kIntroKey = 6.5;        // ends the intro card; the star field starts here
constexpr double kStarFieldKey = 12.5;   // ends the star field
constexpr double kExitNoticeKey = 13.5;  // ends the exit notice

// Star-field frames are counted from the first one drawn (1). The falling dot
// shows in frames 70 to 82 of every 83; in frame 76 it is in the middle row.
constexpr int kStillFrame = 76;
constexpr int kAnimationFirstFrame = 60;  // the 3 seconds hold one whole drop of the dot
constexpr int kAnimationSeconds = 3;
constexpr int kIconSizes[] = {256, 128, 64, 48};
constexpr int kIconSource = 96;      // the square of the star field the icons are made from
constexpr int kIconTrailFrames = 9;  // a frame and the eight before it

struct Recording {
  const ShownFrame* notice = nullptr;
  const ShownFrame* intro = nullptr;
  std::vector<const ShownFrame*> star_frames;  // [0] is the blank page shown at set-up
};

Recording Record(const console::HeadlessDevice& device) {
  Recording recording;
  for (const ShownFrame& frame : device.frames()) {
    if (frame.mode == console::DisplayMode::Graphics) {
      recording.star_frames.push_back(&frame);
    } else if (frame.time < kNoticeKey) {
      recording.notice = &frame;  // the last text frame before the key: all six panels
    } else if (frame.time < kIntroKey) {
      recording.intro = &frame;
    }
  }
  return recording;
}

IndexedImage Picture(const ShownFrame& frame) {
  IndexedImage image{console::kScreenWidth, console::kScreenHeight, {}};
  if (frame.mode == console::DisplayMode::Text) {
    console::RenderTextScreen(frame.text, image.pixels);
  } else {
    image.pixels = frame.pixels;
  }
  return image;
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  if (!console::WriteBytes(path.string(), bytes)) throw std::runtime_error("cannot write " + path.string());
  std::printf("%-48s %8zu bytes\n", path.string().c_str(), bytes.size());
}

// The text cell (0-based column and row) that holds the falling dot: white dot
// pixels on black, exactly the font's small centred dot.
std::optional<std::pair<int, int>> FindFallingDot(const IndexedImage& image) {
  const console::Glyph& dot = console::kPcFont8x14[249];
  for (int row = 0; row < console::kTextRows; ++row) {
    for (int column = 0; column < console::kTextColumns; ++column) {
      bool matches = true;
      for (int y = 0; y < console::kCellHeight && matches; ++y) {
        for (int x = 0; x < console::kCellWidth && matches; ++x) {
          const std::uint8_t pixel =
              image.pixels[static_cast<std::size_t>(row * console::kCellHeight + y) * console::kScreenWidth +
                           static_cast<std::size_t>(column * console::kCellWidth + x)];
          const bool lit = console::GlyphPixelLit(dot, x, y);
          matches = pixel == (lit ? 15 : 0);
        }
      }
      if (matches) return std::pair{column, row};
    }
  }
  return std::nullopt;
}

IndexedImage Crop(const IndexedImage& image, int left, int top, int width, int height) {
  IndexedImage out{width, height, {}};
  out.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      out.pixels.push_back(image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                        static_cast<std::size_t>(x)]);
    }
  }
  return out;
}

// Scales a square picture to size x size. Each new pixel takes the brightest
// colour of the pixels it covers, so single-pixel stars survive shrinking;
// enlarging repeats pixels.
IndexedImage ScaleKeepingStars(const IndexedImage& image, int size) {
  IndexedImage out{size, size,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(size) * static_cast<std::size_t>(size))};
  for (int y = 0; y < size; ++y) {
    const int y0 = y * image.height / size;
    const int y1 = std::max(y0 + 1, (y + 1) * image.height / size);
    for (int x = 0; x < size; ++x) {
      const int x0 = x * image.width / size;
      const int x1 = std::max(x0 + 1, (x + 1) * image.width / size);
      std::uint8_t brightest = 0;
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint8_t pixel = image.pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(image.width) +
                                                  static_cast<std::size_t>(sx)];
          if (console::Brightness(pixel) > console::Brightness(brightest)) brightest = pixel;
        }
      }
      out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] =
          brightest;
    }
  }
  return out;
}

// Several frames laid over each other, older ones dimmer: moving stars and the
// falling dot leave fading trails, which read as motion even at icon size.
IndexedImage WithTrails(const std::vector<IndexedImage>& oldest_first) {
  IndexedImage out = oldest_first.back();
  const int frames = static_cast<int>(oldest_first.size());
  for (int n = 0; n + 1 < frames; ++n) {
    const int age = frames - 1 - n;
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      std::uint8_t pixel = oldest_first[static_cast<std::size_t>(n)].pixels[i];
      // white fades to grey, then to dark grey; grey fades to dark grey, then out
      for (int step = 0; step < (age + 3) / 4; ++step) pixel = pixel == 15 ? 7 : pixel == 7 ? 8 : 0;
      if (console::Brightness(pixel) > console::Brightness(out.pixels[i])) out.pixels[i] = pixel;
    }
  }
  return out;
}

// A square of a frame that holds the falling dot, and the starlight in it.
struct IconCandidate {
  IndexedImage square;
  long long light = -1;
};

// Of all squares of the frame that hold the falling dot, the one with the most starlight.
IconCandidate BrightestSquareAroundDot(const IndexedImage& frame, std::pair<int, int> dot_cell) {
  const int w = frame.width;
  const int h = frame.height;
  // Summed brightness over rectangles, from a table of prefix sums.
  std::vector<long long> sums(static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(h + 1), 0);
  const auto at = [&](int x, int y) -> long long& {
    return sums[static_cast<std::size_t>(y) * static_cast<std::size_t>(w + 1) + static_cast<std::size_t>(x)];
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      at(x + 1, y + 1) =
          console::Brightness(
              frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]) +
          at(x, y + 1) + at(x + 1, y) - at(x, y);
    }
  }
  const int margin = 8;  // keeps the dot clear of the icon's edge
  const int dot_left = dot_cell.first * console::kCellWidth;
  const int dot_top = dot_cell.second * console::kCellHeight;
  const int n = kIconSource;
  IconCandidate best;
  int best_left = 0;
  int best_top = 0;
  for (int top = std::max(0, dot_top + console::kCellHeight + margin - n); top <= std::min(h - n, dot_top - margin);
       ++top) {
    for (int left = std::max(0, dot_left + console::kCellWidth + margin - n);
         left <= std::min(w - n, dot_left - margin); ++left) {
      const long long light = at(left + n, top + n) - at(left, top + n) - at(left + n, top) + at(left, top);
      if (light > best.light) {
        best.light = light;
        best_left = left;
        best_top = top;
      }
    }
  }
  if (best.light >= 0) best.square = Crop(frame, best_left, best_top, n, n);
  return best;
}

// The icons' picture: over the frames that show the falling dot, the square
// around the dot, with the trails of the frames before, that holds the most light.
IndexedImage IconSource(const std::vector<const ShownFrame*>& star_frames) {
  IconCandidate best;
  for (int k = kIconTrailFrames; k < static_cast<int>(star_frames.size()); ++k) {
    const IndexedImage frame = Picture(*star_frames[static_cast<std::size_t>(k)]);
    const std::optional<std::pair<int, int>> dot = FindFallingDot(frame);
    if (!dot) continue;
    std::vector<IndexedImage> trail;
    for (int j = k - kIconTrailFrames + 1; j <= k; ++j)
      trail.push_back(Picture(*star_frames[static_cast<std::size_t>(j)]));
    IconCandidate candidate = BrightestSquareAroundDot(WithTrails(trail), *dot);
    if (candidate.light > best.light) best = std::move(candidate);
  }
  if (best.light < 0) throw std::runtime_error("no star-field frame shows the falling dot clear of the edges");
  return best.square;
}

void Run(const std::filesystem::path& docs, const std::filesystem::path& icons) {
  console::HeadlessDevice device;
  device.ScriptText(kNoticeKey, " ");
  device.ScriptText(kIntroKey, " ");
  device.ScriptText(kStarFieldKey, " ");
  device.ScriptText(kExitNoticeKey, " ");
  console::Console screen(device);
  const Ending ending = RunProgram(screen);
  if (ending.status != 0) throw std::runtime_error("the show failed: " + ending.failure);

  const Recording recording = Record(device);
  const int frames_needed = kAnimationFirstFrame + kAnimationSeconds * kFramesPerSecond;
  if (recording.notice == nullptr || recording.intro == nullptr ||
      static_cast<int>(recording.star_frames.size()) <= std::max(kStillFrame, frames_needed)) {
    throw std::runtime_error("the show did not pass through the notice, the intro and enough star-field frames");
  }

  Write(docs / "notice.png", console::EncodePng(Picture(*recording.notice)));
  Write(docs / "intro.png", console::EncodePng(Picture(*recording.intro)));

  const IndexedImage still = Picture(*recording.star_frames[kStillFrame]);
  const std::optional<std::pair<int, int>> dot = FindFallingDot(still);
  if (!dot) throw std::runtime_error("the falling dot is not in the star-field frame chosen for the picture");
  Write(docs / "starfield.png", console::EncodePng(still));

  std::vector<IndexedImage> animation;
  for (int k = kAnimationFirstFrame; k < frames_needed; ++k) animation.push_back(Picture(*recording.star_frames[k]));
  Write(docs / "starfield-animation.png", console::EncodeAnimatedPng(animation, 1, kFramesPerSecond));

  const IndexedImage source = IconSource(recording.star_frames);
  for (int size : kIconSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    Write(icons / name / "velmorandistrel.png", console::EncodePng(ScaleKeepingStars(source, size)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: velmorandistrel-screenshots DOCS_DIR ICONS_DIR\n", stderr);
    return 2;
  }
  try {
    Run(argv[1], argv[2]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmorandistrel-screenshots: %s\n", failure.what());
    return 1;
  }
  return 0;
}
