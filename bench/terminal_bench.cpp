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
