#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "console/png.h"

namespace console {
namespace {

TEST(SparseZlib, ZlibInflatesItToTheSparseData) {
  struct Case {
    const char* what;
    std::size_t size;
    std::vector<NonZeroByte> bytes;
  };
  const Case cases[] = {
      {"nothing at all", 0, {}},
      {"only zeros, longer than a match", 100'000, {}},
      {"one or two zeros", 2, {}},
      {"a byte first and last", 5000, {{0, 9}, {4999, 200}}},
      {"neighbours and short gaps", 40, {{3, 1}, {4, 2}, {6, 3}, {9, 255}, {10, 17}}},
      {"after a byte, a run that needs a literal zero first", 600, {{1, 5}, {300, 6}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> dense(c.size, 0);
    for (const NonZeroByte& byte : c.bytes) dense[byte.offset] = byte.value;
    std::vector<std::uint8_t> stream;
    ZlibCompressSparse(c.size, c.bytes, stream);
    std::vector<std::uint8_t> inflated(c.size + 1);
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), stream.size()), Z_OK) << c.what;  // checks Adler-32 too
    inflated.resize(size);
    EXPECT_EQ(inflated, dense) << c.what;
  }
}

TEST(RunsZlib, ZlibInflatesItToTheDataWhateverItsRuns) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {7},
      {0, 0, 0},                                  // three: no match yet
      {0, 0, 0, 0},                               // four: a literal and a match
      {170, 170, 170, 0, 0, 0, 255, 85, 85, 85},  // grey, black, and a colour: an area's RGB
      std::vector<std::uint8_t>(258 + 1, 0),      // one whole match after the literal
      std::vector<std::uint8_t>(258 + 2, 0),      // and one byte more: a literal
      std::vector<std::uint8_t>(258 + 3, 0),      // two more: never a match shorter than three
      std::vector<std::uint8_t>(20000, 85),       // longer than the Adler-32 sums may run unreduced
  };
  for (const std::vector<std::uint8_t>& data : cases) {
    std::vector<std::uint8_t> stream;
    ZlibCompressRuns(data, stream);
    std::vector<std::uint8_t> inflated(data.size() + 1);
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), stream.size()), Z_OK) << data.size();
    inflated.resize(size);
    EXPECT_EQ(inflated, data) << data.size();
  }
}

TEST(SparseZlib, AMostlyBlackPictureStaysSmall) {
  std::vector<std::uint8_t> stream;
  ZlibCompressSparse(1280 * 960 / 2, {}, stream);
  EXPECT_LT(stream.size(), 1280U * 960 / 2 / 150);  // about 13 bits for each 258 zeros
}

}  // namespace
}  // namespace console
