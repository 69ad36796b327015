#include "console/terminal/terminal_render.h"

#include <algorithm>
#include <string_view>

namespace console {
namespace {

constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

}  // namespace

TerminalRenderer::TerminalRenderer() { out_.reserve(1 << 16); }

const std::string& TerminalRenderer::Render(const Adapter& adapter, TerminalSize size, const TerminalTraits& traits) {
  composer_.Capture(adapter);
  return Encode(size, traits);
}

const std::string& TerminalRenderer::Redraw(TerminalSize size, const TerminalTraits& traits) {
  if (!composer_.frame().valid) {
    out_.clear();
    return out_;
  }
  screen_.Invalidate();
  return Encode(size, traits);
}

const std::string& TerminalRenderer::Encode(TerminalSize size, const TerminalTraits& traits) {
  size.columns = std::clamp(size.columns, 1, kMaxColumns);
  size.rows = std::clamp(size.rows, 1, kMaxRows);
  out_.clear();
  if (traits.synchronized_output) out_ += kSyncBegin;
  const std::size_t nothing_written = out_.size();
  EncodeCells(size, traits);
  if (out_.size() == nothing_written) {
    out_.clear();
  } else if (traits.synchronized_output) {
    out_ += kSyncEnd;
  }
  return out_;
}

void TerminalRenderer::EncodeCells(TerminalSize size, const TerminalTraits& traits) {
  const bool same_screen = screen_.Prepare(size, traits);
  const bool graphics = composer_.frame().mode == DisplayMode::Graphics;
  // A graphics frame after a graphics frame on the same screen can only differ
  // in the cells lit in either: all others are blank on both. Those cells are
  // all it touches, where anything else goes over every cell.
  const bool only_lit_cells = graphics && grid_holds_graphics_ && same_screen;
  CellGrid& grid = screen_.back();
  if (!only_lit_cells) grid.Reset(size.columns, size.rows);
  grid_holds_graphics_ = graphics;
  composer_.Compose(grid, size, traits, !only_lit_cells);
  screen_.Write(graphics ? WriteOrder::ByColour : WriteOrder::Reading, only_lit_cells, out_);
}

}  // namespace console
