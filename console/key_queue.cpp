/*
 * Keeps keys in a ring: first marks the oldest, and with first 14 and count 2 the next push wraps
 * to slot 1.
 */
#include "console/key_queue.h"

namespace console {

bool PushKey(KeyQueue& queue, PcKey key) {
  if (queue.count == KeyQueue::kCapacity) return false;
  queue.keys[(queue.first + queue.count) % KeyQueue::kCapacity] = key;
  ++queue.count;
  return true;
}

std::optional<PcKey> PopKey(KeyQueue& queue) {
  if (queue.count == 0) return std::nullopt;
  PcKey key = queue.keys[queue.first];
  queue.first = (queue.first + 1) % KeyQueue::kCapacity;
  --queue.count;
  return key;
}

}  // namespace console
