#pragma once

#include <cstdint>

namespace console {

// PCG32 (permuted congruential generator, XSH-RR output): small, fast and
// statistically sound, and the same sequence on every machine for a seed.
struct RandomGenerator {
  std::uint64_t state = 0x853c49e6748fea9bULL;
  std::uint64_t increment = 0xda3e39cb94b95bdbULL;
};

// Seeds from any double: its bits are mixed, so nearby seeds give unrelated runs.
void SeedGenerator(RandomGenerator& generator, double seed);
std::uint32_t NextBits(RandomGenerator& generator);
// A uniform single in [0, 1): the top 24 bits scaled by 2^-24, which a float
// holds exactly, so the result never rounds up to 1.0.
float NextUnit(RandomGenerator& generator);

}  // namespace console
