#include "starfield/star_field.h"

#include <cmath>

using console::Console;

namespace {

constexpr std::int16_t kMiddleColour = 7;
constexpr std::int16_t kNearColour = 15;
constexpr std::int16_t kFarColour = 8;
constexpr std::int16_t kHiddenColour = 0;
constexpr std::int16_t kMeteorCycle = 83;
constexpr std::int16_t kMeteorFirstFrame = 70;
constexpr char kMeteorGlyph[] = "\xF9";  // the small centred dot

// The integer part of a non-negative single-precision product.
std::int16_t IntegerPart(float value) { return static_cast<std::int16_t>(std::floor(value)); }

void PlaceLayer(Console& console, std::vector<std::int16_t>& xs, std::vector<std::int16_t>& ys, std::int16_t last) {
  for (std::int16_t i = 0; i <= last; ++i) {
    xs[i] = RandomColumn(console);
    ys[i] = RandomRow(console);
  }
}

}  // namespace

void DrawFarLayer(Console& console, StarField& f) {
  for (std::int16_t i = 0; i <= f.FarLast; ++i) {
    const std::int16_t twinkle = IntegerPart(console.RandomUnit() * 25.0f);
    console.SetPixel(f.FarX[i], f.FarY[i], twinkle == 0 ? kHiddenColour : kFarColour);
  }
}

// A star falls `step` rows; once below `lowest` it starts again at the top, in a new column.
void Fall(Console& console, std::int16_t& x, std::int16_t& y, int step, int lowest) {
  y = static_cast<std::int16_t>(y + step);
  if (y > lowest) {
    y = 0;
    x = RandomColumn(console);
  }
}

void MoveFarLayer(Console& console, StarField& f) {
  if (IntegerPart(console.RandomUnit() * 4.0f) != 0) return;
  for (std::int16_t i = 0; i <= f.FarLast; ++i) Fall(console, f.FarX[i], f.FarY[i], 1, 349);
}

// Odd columns of the middle layer fall two rows a frame, even ones one.
void DrawMiddleLayer(Console& console, StarField& f) {
  for (std::int16_t i = 0; i <= f.MidLast; ++i) {
    console.SetPixel(f.MidX[i], f.MidY[i], kMiddleColour);
    Fall(console, f.MidX[i], f.MidY[i], f.MidX[i] % 2 + 1, 352);
  }
}

// Odd columns of the near layer fall six rows a frame, even ones four.
void DrawNearLayer(Console& console, StarField& f) {
  for (std::int16_t i = 0; i <= f.NearLast; ++i) {
    console.SetPixel(f.NearX[i], f.NearY[i], kNearColour);
    Fall(console, f.NearX[i], f.NearY[i], f.NearX[i] % 2 * 2 + 4, 358);
  }
}

void DrawFallingDot(Console& console, StarField& f) {
  f.MeteorTick = static_cast<std::int16_t>(f.MeteorTick + 1);
  if (f.MeteorTick >= kMeteorCycle) {
    f.MeteorTick = 0;
    return;
  }
  if (f.MeteorTick < kMeteorFirstFrame) return;
  f.MeteorRow = static_cast<std::int16_t>(f.MeteorRow + 2);
  if (f.MeteorRow > 25) {
    f.MeteorRow = 1;
    f.MeteorColumn = static_cast<std::int16_t>(IntegerPart(console.RandomUnit() * 80.0f) + 1);
  }
  console.SetColors(15);
  console.Locate(f.MeteorRow, f.MeteorColumn);
  console.WriteText(kMeteorGlyph);
}

void FlipPages(Console& console, StarField& f) {
  std::swap(f.DrawPage, f.ShowPage);
  console.SetGraphicsPages(f.DrawPage, f.ShowPage);
}

std::int16_t RandomColumn(Console& console) { return IntegerPart(console.RandomUnit() * 640.0f); }
std::int16_t RandomRow(Console& console) { return IntegerPart(console.RandomUnit() * 350.0f); }

void SizeStarField(StarField& f, std::int16_t StarTotal) {
  // The factors are single-precision constants, as the layer sizes were always derived.
  f.MidLast = static_cast<std::int16_t>(std::floor(StarTotal * 0.4f));
  f.NearLast = static_cast<std::int16_t>(std::floor(StarTotal * 0.1f));
  f.FarLast = static_cast<std::int16_t>(std::floor(StarTotal * 0.5f));
  f.MidX.assign(static_cast<std::size_t>(f.MidLast) + 1, 0);
  f.MidY.assign(static_cast<std::size_t>(f.MidLast) + 1, 0);
  f.NearX.assign(static_cast<std::size_t>(f.NearLast) + 1, 0);
  f.NearY.assign(static_cast<std::size_t>(f.NearLast) + 1, 0);
  f.FarX.assign(static_cast<std::size_t>(f.FarLast) + 1, 0);
  f.FarY.assign(static_cast<std::size_t>(f.FarLast) + 1, 0);
}

void SetUpStarField(Console& console, StarField& f) {
  f.ShowPage = 0;
  f.DrawPage = 1;
  console.SetGraphicsPages(f.DrawPage, f.ShowPage);
  PlaceLayer(console, f.MidX, f.MidY, f.MidLast);
  PlaceLayer(console, f.NearX, f.NearY, f.NearLast);
  PlaceLayer(console, f.FarX, f.FarY, f.FarLast);
  f.MeteorTick = 0;
  f.MeteorRow = 25;
  // Keys pressed during the intro or the set-up must not end the animation.
  for (int i = 0; i <= 40; ++i) console.PollKey();
}

void DrawStarFrame(Console& console, StarField& f) {
  console.FillRect(0, 0, 639, 349, 0);
  DrawFarLayer(console, f);
  MoveFarLayer(console, f);
  DrawMiddleLayer(console, f);
  DrawNearLayer(console, f);
  DrawFallingDot(console, f);
  FlipPages(console, f);
}

void PaceFrame(Console& console, FramePacer& pacer) {
  constexpr double kFramePeriod = 1.0 / kFramesPerSecond;
  const double now = console.MonotonicSeconds();
  pacer.next_frame += kFramePeriod;
  // More than a frame late (first frame, a stall, a suspended process): start afresh.
  if (pacer.next_frame < now - kFramePeriod) pacer.next_frame = now + kFramePeriod;
  console.WaitUntil(pacer.next_frame);
}

void RunStarField(Console& console, StarField& f) {
  SetUpStarField(console, f);
  FramePacer pacer;
  while (true) {
    DrawStarFrame(console, f);
    PaceFrame(console, pacer);
    if (!console.PollKey().empty()) return;
  }
}
