#pragma once

#include <cstdint>
#include <vector>

namespace console {

// Rows of palette indices, each kept once: an enlarged picture shows each of
// its rows on several target rows, so an area is the lines its rows show and,
// in order, which line each run of rows shows and for how many rows.
struct RepeatedLine {
  std::uint32_t line = 0;   // which line: it starts at line * width
  std::uint32_t count = 1;  // rows in turn that show it
};
struct ScaledLines {
  int width = 0;
  std::vector<std::uint8_t> pixels;  // the lines, width indices each
  std::vector<RepeatedLine> rows;
};

}  // namespace console
