#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"

// The frame rate the field is paced at: the near layer crosses the screen in
// about 2.3 s and the falling dot drops in about 0.4 s.
inline constexpr int kFramesPerSecond = 30;

// Three layers of stars, each a pair of parallel coordinate arrays indexed
// 0..Last inclusive, and the frame state of the page flip and the falling dot.
struct StarField {
  std::int16_t MidLast = 0;
  std::int16_t NearLast = 0;
  std::int16_t FarLast = 0;
  std::vector<std::int16_t> MidX, MidY, NearX, NearY, FarX, FarY;

  std::int16_t ShowPage = 0;
  std::int16_t DrawPage = 1;
  std::int16_t MeteorTick = 0;
  std::int16_t MeteorRow = 25;
  std::int16_t MeteorColumn = 1;
};

// Absolute frame deadlines on the monotonic clock.
struct FramePacer {
  double next_frame = 0;
};

// Derives the layer sizes from the star budget and allocates the six arrays.
void SizeStarField(StarField& field, std::int16_t StarTotal);
// Graphics mode with two pages, the stars placed, the dot reset, waiting keys flushed.
void SetUpStarField(console::Console& console, StarField& field);
// One frame: clear the hidden page, draw and move the layers, maybe the dot, flip.
void DrawStarFrame(console::Console& console, StarField& field);

// The steps of a frame, in the order DrawStarFrame takes them.
void DrawFarLayer(console::Console& console, StarField& field);  // each far star hidden about one frame in 25
void MoveFarLayer(console::Console& console, StarField& field);  // the whole layer moves about one frame in 4
void DrawMiddleLayer(console::Console& console, StarField& field);
void DrawNearLayer(console::Console& console, StarField& field);
void DrawFallingDot(console::Console& console, StarField& field);  // 13 frames out of every 83
void FlipPages(console::Console& console, StarField& field);       // the page just drawn is shown
// Waits for the next frame's deadline; after a stall it starts afresh rather than racing.
void PaceFrame(console::Console& console, FramePacer& pacer);
// Set-up, then frames until a key is read (the key is consumed).
void RunStarField(console::Console& console, StarField& field);

// The draws behind every new position.
std::int16_t RandomColumn(console::Console& console);
std::int16_t RandomRow(console::Console& console);
