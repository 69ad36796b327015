// The terminal input decoder on a long paste of plain characters, and on the
// same letters as kitty keyboard reports (a press with its text and a release
// for each), the form every key takes where the terminal speaks the protocol.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/terminal/terminal_input.h"

namespace {

void Decode(benchmark::State& state, const std::string& bytes, bool kitty) {
  std::vector<console::InputEvent> events;
  events.reserve(bytes.size());
  for (auto _ : state) {
    console::InputDecoder decoder;
    decoder.ReadKittyReports(kitty);
    events.clear();
    for (const char byte : bytes) decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["keys"] =
      benchmark::Counter(static_cast<double>(state.iterations() * events.size()), benchmark::Counter::kIsRate);
}

void BM_DecodePlainCharacters(benchmark::State& state) { Decode(state, std::string(1 << 16, 'x'), false); }

void BM_DecodeKittyReports(benchmark::State& state) {
  std::string bytes;
  while (bytes.size() < (1 << 16)) bytes += "\x1b[120;;120u\x1b[120;1:3u";
  Decode(state, bytes, true);
}

BENCHMARK(BM_DecodePlainCharacters);
BENCHMARK(BM_DecodeKittyReports);

}  // namespace
