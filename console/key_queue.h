#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/keys.h"

namespace console {

// The keyboard buffer: it holds at most 15 keys, like the PC's; a key typed
// while it is full is dropped.
struct KeyQueue {
  static constexpr std::size_t kCapacity = 15;
  std::array<PcKey, kCapacity> keys{};
  std::size_t first = 0;
  std::size_t count = 0;
};

// Adds a key at the back; returns false (and drops the key) when full.
bool PushKey(KeyQueue& queue, PcKey key);
// Takes the oldest key, if any.
std::optional<PcKey> PopKey(KeyQueue& queue);

}  // namespace console
