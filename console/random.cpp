/*
 * Turns a 64-bit state into a repeatable stream of 32-bit values, each computed from the state
 * before it advances. Seeding spreads a double's bits over increment and state through two
 * SplitMix64 draws.
 */
#include "console/random.h"

#include <bit>
#include <cstring>

namespace console {
namespace {

std::uint64_t SplitMix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

void SeedGenerator(RandomGenerator& generator, double seed) {
  // Copies the double's bits (std::bit_cast, which the WebAssembly build's library lacks).
  std::uint64_t mix = 0;
  static_assert(sizeof mix == sizeof seed);
  // 0.0 and -0.0 differ in bits, so they seed different runs.
  std::memcpy(&mix, &seed, sizeof mix);
  generator.state = 0;
  // The increment must be odd for the state to pass through all 2^64 values.
  generator.increment = (SplitMix64(mix) << 1) | 1U;
  NextBits(generator);
  generator.state += SplitMix64(mix);
  NextBits(generator);
}

std::uint32_t NextBits(RandomGenerator& generator) {
  const std::uint64_t old = generator.state;
  generator.state = old * 6364136223846793005ULL + generator.increment;
  const auto xorshifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
  const auto rotation = static_cast<int>(old >> 59U);
  return std::rotr(xorshifted, rotation);
}

float NextUnit(RandomGenerator& generator) { return static_cast<float>(NextBits(generator) >> 8) * 0x1p-24f; }

}  // namespace console
