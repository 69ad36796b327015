#include "console/hack/put_ring.h"

#include <algorithm>

namespace console {

namespace {

// Every put starts on a cache line, which also keeps the server's word reads aligned.
constexpr std::size_t kPutAlignment = 64;

std::size_t Aligned(std::size_t bytes) { return (bytes + kPutAlignment - 1) / kPutAlignment * kPutAlignment; }

}  // namespace

PutRing MakePutRing(std::size_t largest_put, int puts_a_region) {
  PutRing ring;
  ring.largest_put = Aligned(largest_put);
  ring.region_bytes = ring.largest_put * static_cast<std::size_t>(std::max(1, puts_a_region));
  return ring;
}

PutPlace PlacePut(PutRing& ring, std::size_t bytes) {
  const std::size_t offset = static_cast<std::size_t>(ring.current) * ring.region_bytes + ring.used;
  ring.used += Aligned(bytes);
  if (ring.used + ring.largest_put <= ring.region_bytes) return {offset, false};
  // The next put might not fit: this one is the region's last, and the next goes to the next region.
  ring.awaited[static_cast<std::size_t>(ring.current)] = true;
  ring.current = (ring.current + 1) % kPutRegions;
  ring.used = 0;
  return {offset, true};
}

void CompletePut(PutRing& ring, std::size_t offset) {
  if (ring.region_bytes == 0) return;
  const std::size_t region = offset / ring.region_bytes;
  if (region < ring.awaited.size()) ring.awaited[region] = false;
}

}  // namespace console
