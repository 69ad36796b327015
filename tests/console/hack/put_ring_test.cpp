#include "console/hack/put_ring.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <random>
#include <vector>

namespace console {
namespace {

// A server that reads the puts in the order they came, some time later, and
// reports only those that ask; the memory a put occupies stays unread until then.
struct LazyServer {
  struct Put {
    std::size_t first, end;
    bool asks;
  };
  std::deque<Put> unread;

  // Reads puts in order up to and including the next one that asks, and
  // reports it; false when none that asks is on its way.
  bool ReportNext(PutRing& ring) {
    while (!unread.empty()) {
      const Put put = unread.front();
      unread.pop_front();
      if (put.asks) {
        CompletePut(ring, put.first);
        return true;
      }
    }
    return false;
  }
};

// Sends puts of the given sizes through the ring as the device does: waits
// for reports only when the region to write is awaited, and checks that no
// put is written over pixels the server has not read yet.
void SendFrames(PutRing& ring, LazyServer& server, const std::vector<std::vector<std::size_t>>& frames,
                std::size_t total_bytes) {
  for (const std::vector<std::size_t>& frame : frames) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
      while (ring.awaited[static_cast<std::size_t>(ring.current)]) {
        ASSERT_TRUE(server.ReportNext(ring)) << "a region is awaited that no report will free";
      }
      const PutPlace place = PlacePut(ring, frame[i]);
      ASSERT_LE(place.offset + frame[i], total_bytes) << "a put beyond the shared memory";
      for (const LazyServer::Put& waiting : server.unread) {
        ASSERT_TRUE(place.offset + frame[i] <= waiting.first || waiting.end <= place.offset)
            << "put at " << place.offset << " overwrites unread pixels at " << waiting.first;
      }
      server.unread.push_back({place.offset, place.offset + frame[i], place.asks});
    }
  }
}

TEST(PutRing, NeverWritesOverPixelsTheServerHasNotRead) {
  constexpr std::size_t kLargest = 64 * 1440 * 4;
  const std::vector<std::size_t> small_frame(90, 4 * 4 * 4);
  std::vector<std::size_t> whole_picture(17, kLargest);
  whole_picture.back() = 56 * 1440 * 4;
  struct Case {
    const char* what;
    std::vector<std::vector<std::size_t>> frames;
  };
  const Case cases[] = {
      {"star-field frames", std::vector<std::vector<std::size_t>>(200, small_frame)},
      {"whole pictures", std::vector<std::vector<std::size_t>>(5, whole_picture)},
      {"a whole picture among frames", {small_frame, small_frame, whole_picture, small_frame, whole_picture}},
      {"puts of the largest size one by one", std::vector<std::vector<std::size_t>>(20, {kLargest})},
  };
  for (const int puts_a_region : {1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      PutRing ring = MakePutRing(kLargest, puts_a_region);
      LazyServer server;
      SendFrames(ring, server, c.frames, RingBytes(ring));
    }
  }
}

TEST(PutRing, RandomPutsNeverOverwriteUnreadPixels) {
  std::mt19937 random(7);
  constexpr std::size_t kLargest = 50'000;
  std::uniform_int_distribution<std::size_t> size(1, kLargest);
  std::uniform_int_distribution<int> count(1, 12);
  std::vector<std::vector<std::size_t>> frames(2000);
  for (auto& frame : frames) {
    frame.resize(static_cast<std::size_t>(count(random)));
    for (std::size_t& bytes : frame) bytes = size(random);
  }
  PutRing ring = MakePutRing(kLargest, 2);
  LazyServer server;
  SendFrames(ring, server, frames, RingBytes(ring));
}

TEST(PutRing, PutsShareARegionUntilTheLargestMightNotFit) {
  PutRing ring = MakePutRing(1024, 2);
  std::vector<bool> asks;
  for (int put = 0; put < 40; ++put) asks.push_back(PlacePut(ring, 64).asks);
  // 2048 bytes a region: the 17th put of 64 leaves less than 1024, and asks; the next starts the next region.
  for (int put = 0; put < 40; ++put) EXPECT_EQ(asks[static_cast<std::size_t>(put)], put == 16 || put == 33) << put;
  EXPECT_EQ(ring.current, 2);
  EXPECT_TRUE(ring.awaited[0] && ring.awaited[1] && !ring.awaited[2]);
}

TEST(PutRing, AReportFreesOnlyTheRegionOfThePutReported) {
  PutRing ring = MakePutRing(1000, 1);
  const PutPlace first = PlacePut(ring, 1000);
  const PutPlace second = PlacePut(ring, 1000);
  ASSERT_TRUE(first.asks && second.asks);
  EXPECT_EQ(ring.current, 2);
  CompletePut(ring, second.offset);
  EXPECT_TRUE(ring.awaited[0]);
  EXPECT_FALSE(ring.awaited[1]);
  CompletePut(ring, first.offset);
  EXPECT_FALSE(ring.awaited[0]);
}

}  // namespace
}  // namespace console
