#pragma once

#include <array>
#include <cstddef>

namespace console {

// Where each put's pixels go in the memory shared with the X server. The
// server reads a put's pixels some time after the put is sent, and says that
// it has only for a put that asks (a completion event); it handles puts in
// the order they were sent. So the memory is a ring of regions, each written
// from its start: the last put placed in a region asks, and a region is
// written again only once that completion came. Puts share a region until
// less than the largest put's room is left in it.
inline constexpr int kPutRegions = 3;

struct PutRing {
  std::size_t region_bytes = 0;             // at least the largest put
  std::size_t largest_put = 0;              // the most bytes one put takes
  int current = 0;                          // the region being written
  std::size_t used = 0;                     // of it, from its start
  std::array<bool, kPutRegions> awaited{};  // its last put has not been reported read
};

// A ring for puts of at most `largest_put` bytes, each region room for `puts_a_region` of them.
PutRing MakePutRing(std::size_t largest_put, int puts_a_region);
inline std::size_t RingBytes(const PutRing& ring) { return ring.region_bytes * kPutRegions; }

struct PutPlace {
  std::size_t offset = 0;  // from the start of the shared memory
  bool asks = false;       // the put asks the server to report it read
};

// Where a put of `bytes` (at most largest_put) goes. The current region must
// not be awaited: the caller waits for its completion first.
PutPlace PlacePut(PutRing& ring, std::size_t bytes);

// The server reported the put at `offset` read: the region it lies in may be written again.
void CompletePut(PutRing& ring, std::size_t offset);

}  // namespace console
