// What the window holds after a run of frames, on SDL's dummy video driver.
// The device draws only what changed since the last frame, so after any run
// of text screens and graphics pages, at any window size, every window pixel
// must still be what scaling the whole picture gives, and black around the picture.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/adapter.h"
#include "console/palette.h"
#include "console/picture.h"
#include "console/picture_scale.h"
#include "console/window/window_device.h"
#include "tests/console/shown.h"

namespace console {
namespace {

// The window on SDL's dummy video driver, as SDL_VIDEODRIVER asks for it below.
DisplayEnvironment DummyVideo() {
  DisplayEnvironment displays;
  displays.video_driver = "dummy";
  return displays;
}

// The device's window: the one window there is (SDL numbers windows from 1 on).
SDL_Window* TheWindow() {
  for (Uint32 id = 1; id < 1000; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
  }
  return nullptr;
}

std::uint32_t Packed(Rgb colour) {
  return static_cast<std::uint32_t>(colour.r) << 16 | static_cast<std::uint32_t>(colour.g) << 8 | colour.b;
}

// The first window pixel, as "x,y", that does not show what the adapter shows; empty when all do.
std::string FirstWrongPixel(SDL_Window* window, const Adapter& adapter) {
  std::vector<std::uint8_t> picture;
  RenderPicture(adapter, picture);
  SDL_Surface* shown = SDL_ConvertSurfaceFormat(SDL_GetWindowSurface(window), SDL_PIXELFORMAT_RGB888, 0);
  if (shown == nullptr) return std::string("no surface: ") + SDL_GetError();
  const PixelRect fit = FitPicture(shown->w, shown->h);
  const PictureScale scale = MakePictureScale(fit.width, fit.height);
  const std::vector<Rgb> scaled = ScalePicture(scale, picture);
  std::string wrong;
  for (int y = 0; y < shown->h && wrong.empty(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(shown->pixels) +
                                                             static_cast<std::ptrdiff_t>(y) * shown->pitch);
    for (int x = 0; x < shown->w; ++x) {
      std::uint32_t expected = 0;
      if (x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height) {
        expected = Packed(scaled[static_cast<std::size_t>(y - fit.y) * static_cast<std::size_t>(fit.width) +
                                 static_cast<std::size_t>(x - fit.x)]);
      }
      if ((row[x] & 0xFFFFFFU) != expected) {
        wrong = std::to_string(x) + "," + std::to_string(y) + " of " + std::to_string(shown->w) + "x" +
                std::to_string(shown->h);
        break;
      }
    }
  }
  SDL_FreeSurface(shown);
  return wrong;
}

// A star field's kind of frame: the page cleared, a few hundred scattered pixels.
void DrawStars(Adapter& adapter, int step) {
  FillRect(adapter, 0, 0, kScreenWidth - 1, kScreenHeight - 1, 0);
  for (int i = 0; i < 300; ++i) {
    const int x = (i * 97 + step * 13) % kScreenWidth;
    const int y = (i * 31 + step * (i % 3 + 1)) % kScreenHeight;
    SetPixel(adapter, x, y, i % 3 == 0 ? 15 : i % 3 == 1 ? 7 : 8);
  }
  // A solid block too, so a change can span many neighbouring pixels.
  FillRect(adapter, 100 + step * 7, 50, 180 + step * 7, 90, 1 + step % 15);
}

struct WindowSurfaceTest : ::testing::TestWithParam<SDL_Point> {
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    device->Open();
    window = TheWindow();
    ASSERT_NE(window, nullptr);
    const SDL_Point size = GetParam();
    if (size.x > 0) {  // otherwise the full screen the window starts in
      SDL_SetWindowFullscreen(window, 0);
      SDL_SetWindowSize(window, size.x, size.y);
      std::vector<InputEvent> ignored;
      device->Wait(-1, ignored);  // the device hears of the new size
    }
  }
  void TearDown() override { device->Close(); }

  void ShowAndCheck(const Adapter& adapter, const std::string& what) {
    device->Show(Shown(adapter));
    EXPECT_EQ(FirstWrongPixel(window, adapter), "") << "after " << what;
  }

  std::unique_ptr<Device> device = MakeWindowDevice(DummyVideo());
  SDL_Window* window = nullptr;
};

TEST_P(WindowSurfaceTest, EveryPixelIsRightAfterTextAndGraphicsFrames) {
  Adapter adapter;
  SetColors(adapter, 14, 1);
  WriteText(adapter, "hello, window");
  ShowAndCheck(adapter, "a text screen");

  SetGraphicsPages(adapter, 1, 0);
  ShowAndCheck(adapter, "an empty graphics page");
  for (int step = 0; step < 6; ++step) {
    // Drawn on the hidden page, then flipped to it, as the star field does.
    const int drawn = 1 - step % 2;
    SetGraphicsPages(adapter, drawn, 1 - drawn);
    DrawStars(adapter, step);
    SetGraphicsPages(adapter, 1 - drawn, drawn);
    ShowAndCheck(adapter, "star frame " + std::to_string(step));
  }
  device->Show(Shown(adapter));  // the same frame again changes nothing
  EXPECT_EQ(FirstWrongPixel(window, adapter), "");

  SetTextMode(adapter);
  SetColors(adapter, 15, 4);
  Locate(adapter, 12, 30);
  WriteText(adapter, "back to text");
  ShowAndCheck(adapter, "text after graphics");
}

TEST_P(WindowSurfaceTest, AnExposedWindowIsDrawnAgainWhole) {
  Adapter adapter;
  SetColors(adapter, 15, 2);
  WriteText(adapter, "drawn once");
  device->Show(Shown(adapter));
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 0, 255));  // the display lost it
  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(window);
  ASSERT_EQ(SDL_PushEvent(&exposed), 1);
  std::vector<InputEvent> ignored;
  device->Wait(-1, ignored);
  EXPECT_EQ(FirstWrongPixel(window, adapter), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowSurfaceTest,
                         ::testing::Values(SDL_Point{0, 0},        // the dummy display's full screen
                                           SDL_Point{1280, 1024},  // a 5:4 screen: the picture centred down
                                           SDL_Point{1000, 760},   // a scale that is no whole number
                                           SDL_Point{640, 480},    // fills the window
                                           SDL_Point{320, 200}),   // smaller than the picture: the brightest pixel wins
                         [](const ::testing::TestParamInfo<SDL_Point>& size) {
                           return size.param.x == 0 ? std::string("FullScreen")
                                                    : std::to_string(size.param.x) + "x" + std::to_string(size.param.y);
                         });

}  // namespace
}  // namespace console
