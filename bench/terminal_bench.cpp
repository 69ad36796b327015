// The terminal's share of a star-field frame: encoding the shown page as
// braille cells, and drawing the frame on the adapter that it encodes.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "console/headless/headless_device.h"
#include "console/terminal/terminal_render.h"
#include "starfield/driver.h"
#include "starfield/star_field.h"

using console::Console;

namespace {

// A star field running on a console over the headless device, which keeps no frames.
struct StarFieldScene {
  console::HeadlessDevice device{console::HeadlessDevice::Options{12 * 3600.0, true, 0}};
  Console screen{device};
  StarField field;

  StarFieldScene() {
    screen.SeedRandom(1993);
    SizeStarField(field, kStarTotal);
    SetUpStarField(screen, field);
    for (int frame = 0; frame < 100; ++frame) DrawStarFrame(screen, field);  // stars spread out, dot included
  }
};

void BM_TerminalRenderStarFrame(benchmark::State& state) {
  StarFieldScene scene;
  console::TerminalRenderer renderer;
  const console::TerminalSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0};
  const console::TerminalTraits traits{console::ColourMode::Xterm256, true};
  console::PictureStage stage;  // what the console prepares for every device, once a frame: not timed here
  renderer.Render(stage.Prepare(scene.screen.adapter()), size, traits);  // the first frame is a full redraw
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DrawStarFrame(scene.screen, scene.field);
    const console::ShownPicture& shown = stage.Prepare(scene.screen.adapter());
    state.ResumeTiming();
    const std::string& frame = renderer.Render(shown, size, traits);
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TerminalRenderStarFrame)->Args({80, 25})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// A resize: the whole field encoded again at a new size.
void BM_TerminalRedrawStarFrame(benchmark::State& state) {
  StarFieldScene scene;
  console::TerminalRenderer renderer;
  const console::TerminalSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, 0};
  const console::TerminalTraits traits{console::ColourMode::Xterm256, true};
  console::PictureStage stage;
  renderer.Render(stage.Prepare(scene.screen.adapter()), size, traits);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string& frame = renderer.Redraw(size, traits);
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TerminalRedrawStarFrame)->Args({80, 25})->Args({200, 60})->Unit(benchmark::kMicrosecond);

// The adapter's frame, with the flip's show: the picture prepared for the device (which keeps nothing).
void BM_DrawStarFrame(benchmark::State& state) {
  StarFieldScene scene;
  for (auto _ : state) {
    DrawStarFrame(scene.screen, scene.field);
    benchmark::DoNotOptimize(scene.screen.adapter().pages[0].data());
  }
}
BENCHMARK(BM_DrawStarFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// A whole frame as the show meets it in a terminal: 33 ms of sleep and the
// rest of the machine between two frames leave the caches cold, so the work
// a frame does is paid in the memory it touches as much as in instructions.
// The caches are emptied before every frame (not timed); the frame is the
// star field's drawing, the picture's preparation and the terminal's encoding.
class EncodingDevice final : public console::Device {
 public:
  EncodingDevice(console::TerminalSize size, console::TerminalTraits traits) : size_(size), traits_(traits) {}
  void Open() override {}
  void Show(const console::ShownPicture& picture) override {
    benchmark::DoNotOptimize(renderer_.Render(picture, size_, traits_).data());
  }
  console::PictureParts PartsOfNextShow() override {
    return traits_.graphics == console::GraphicsStyle::Kitty ? console::PictureParts::LitPixelsAndRuns
                                                             : console::PictureParts::LitPixels;
  }
  double MonotonicSeconds() override { return 0; }
  void Wait(double, std::vector<console::InputEvent>&) override {}
  void Close() noexcept override {}

 private:
  console::TerminalRenderer renderer_;
  console::TerminalSize size_;
  console::TerminalTraits traits_;
};

void EmptyTheCaches() {
  static std::vector<std::uint8_t> sweep(64 << 20);  // twice a large last-level cache
  for (std::size_t at = 0; at < sweep.size(); at += 64) sweep[at] = static_cast<std::uint8_t>(sweep[at] + 1);
  benchmark::ClobberMemory();
}

void BM_StarFrameColdCaches(benchmark::State& state) {
  const auto style = static_cast<console::GraphicsStyle>(state.range(0));
  const int columns = style == console::GraphicsStyle::Braille ? 80 : 200;
  const int rows = style == console::GraphicsStyle::Braille ? 25 : 60;
  const console::TerminalSize size{columns, rows, columns * 9 * (style != console::GraphicsStyle::Braille),
                                   rows * 20 * (style != console::GraphicsStyle::Braille)};
  console::TerminalTraits traits{console::ColourMode::Xterm256, true, true, style};
  traits.edits_pictures = style == console::GraphicsStyle::Kitty;
  EncodingDevice device(size, traits);
  Console screen(device);
  StarField field;
  screen.SeedRandom(1993);
  SizeStarField(field, kStarTotal);
  SetUpStarField(screen, field);
  for (int frame = 0; frame < 100; ++frame) DrawStarFrame(screen, field);
  for (auto _ : state) {
    state.PauseTiming();
    EmptyTheCaches();
    state.ResumeTiming();
    DrawStarFrame(screen, field);
  }
}
BENCHMARK(BM_StarFrameColdCaches)
    ->ArgName("style")
    ->Arg(static_cast<int>(console::GraphicsStyle::Braille))
    ->Arg(static_cast<int>(console::GraphicsStyle::Kitty))
    ->Arg(static_cast<int>(console::GraphicsStyle::Sixel))
    ->Iterations(1000)  // the emptying is slow and untimed: a count, not a time, bounds the run
    ->Unit(benchmark::kMicrosecond);
