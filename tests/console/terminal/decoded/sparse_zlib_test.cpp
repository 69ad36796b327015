#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/palette.h"
#include "console/png.h"

namespace console {
namespace {

// Every byte value but zero, value v at v places, with gaps of all lengths between.
std::vector<NonZeroByte> EveryValue() {
  std::vector<NonZeroByte> bytes;
  std::uint32_t offset = 0;
  for (int value = 1; value < 256; ++value) {
    for (int k = 0; k < value / 4 + 1; ++k, offset += 1 + (offset * 7 + static_cast<std::uint32_t>(k)) % 300) {
      bytes.push_back({offset, static_cast<std::uint8_t>(value)});
    }
  }
  return bytes;
}

// Value v (1-20) at 2^(v-1) places one after another: an optimal code would
// give the rarest values 20 bits, past deflate's 15.
std::vector<NonZeroByte> TwiceAsCommon() {
  std::vector<NonZeroByte> bytes;
  std::uint32_t offset = 0;
  for (int value = 1; value <= 20; ++value) {
    for (std::size_t k = 0; k < std::size_t{1} << (value - 1); ++k)
      bytes.push_back({offset++, static_cast<std::uint8_t>(value)});
  }
  return bytes;
}

// Two values in turn at every place: nothing for a match to copy.
std::vector<NonZeroByte> NoZeros(std::uint32_t size) {
  std::vector<NonZeroByte> bytes;
  for (std::uint32_t offset = 0; offset < size; ++offset)
    bytes.push_back({offset, offset % 2 == 0 ? std::uint8_t{7} : std::uint8_t{9}});
  return bytes;
}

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
      {"every byte value, each a different number of times", 1'300'000, EveryValue()},
      {"values twice as common as the one before: codes past 15 bits, shortened", 1U << 20, TwiceAsCommon()},
      {"no zeros at all, two values: codes of a bit, and no match", 50'000, NoZeros(50'000)},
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

// Palette indices, `width` to a row, the rows given as strings of hexadecimal digits.
std::vector<std::uint8_t> Indices(std::initializer_list<std::string> rows) {
  std::vector<std::uint8_t> indices;
  for (const std::string& row : rows) {
    for (const char digit : row)
      indices.push_back(static_cast<std::uint8_t>(std::stoi(std::string(1, digit), nullptr, 16)));
  }
  return indices;
}

// Each row of the indices a line, shown once.
ScaledLines EachRowOnce(int width, std::vector<std::uint8_t> indices) {
  ScaledLines lines{width, std::move(indices), {}};
  const std::size_t rows = width > 0 ? lines.pixels.size() / static_cast<std::size_t>(width) : 0;
  for (std::size_t row = 0; row < rows; ++row) lines.rows.push_back({static_cast<std::uint32_t>(row), 1});
  return lines;
}

TEST(PaletteRgbZlib, ZlibInflatesItToTheColoursOfTheRows) {
  struct Case {
    const char* what;
    ScaledLines lines;
  };
  const std::string long_row(300, '9');
  const Case cases[] = {
      {"nothing at all", EachRowOnce(4, {})},
      {"one pixel", EachRowOnce(1, Indices({"c"}))},
      {"runs in a row, a pixel like the one before", EachRowOnce(8, Indices({"00019f33"}))},
      {"a row again and again, then another", EachRowOnce(3, Indices({"01f", "01f", "01f", "01f", "f10"}))},
      {"a colour carried over into the next row", EachRowOnce(2, Indices({"77", "70", "07"}))},
      {"rows of one colour and rows like the one above, in turn",
       EachRowOnce(3, Indices({"000", "000", "222", "020", "020", "000", "000", "020"}))},
      {"a run of 87 pixels: a copy of 258 and one more pixel", EachRowOnce(87, std::vector<std::uint8_t>(87, 5))},
      {"a run of 88: never a copy shorter than three", EachRowOnce(88, std::vector<std::uint8_t>(88, 5))},
      {"rows copied for more than one match", EachRowOnce(300, Indices({long_row, long_row, long_row}))},
      {"longer than the sums may run unreduced", EachRowOnce(200, std::vector<std::uint8_t>(200 * 150, 15))},
      {"rows too long to copy from a row back", EachRowOnce(11000, std::vector<std::uint8_t>(22000, 4))},
      {"the high bits of an index ignored", EachRowOnce(2, {0x13, 0xF3, 0x23, 0x03})},
      {"lines shown by several rows, one again after another", {3, Indices({"01f", "f10"}), {{0, 3}, {1, 2}, {0, 1}}}},
      {"two lines alike, and a line of one colour over rows",
       {2, Indices({"70", "70", "77"}), {{0, 2}, {1, 1}, {2, 4}}}},
      {"a long line shown twice, too long to copy from a row back",
       {11000, std::vector<std::uint8_t>(11000, 4), {{0, 2}}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgb;
    const auto width = static_cast<std::size_t>(c.lines.width);
    for (const RepeatedLine& rows : c.lines.rows) {
      for (std::uint32_t k = 0; k < rows.count; ++k) {
        for (std::size_t x = 0; x < width; ++x) {
          const Rgb colour = kPalette[c.lines.pixels[rows.line * width + x] & 15U];
          rgb.insert(rgb.end(), {colour.r, colour.g, colour.b});
        }
      }
    }
    std::vector<std::uint8_t> stream;
    ZlibCompressPaletteRgb(c.lines, stream);
    std::vector<std::uint8_t> inflated(rgb.size() + 1);
    uLongf size = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), stream.size()), Z_OK) << c.what;  // checks Adler-32 too
    inflated.resize(size);
    EXPECT_EQ(inflated, rgb) << c.what;
  }
}

TEST(PaletteRgbZlib, AScaledUpStarCostsItsRunsNotItsBytes) {
  // A 30x30 area, black but for a 4x6 star in its middle: two rows written
  // pixel by pixel (the first and the star's), the others copies of them.
  std::vector<std::uint8_t> indices(30 * 30, 0);
  for (int y = 12; y < 18; ++y) {
    for (int x = 13; x < 17; ++x) indices[static_cast<std::size_t>(y * 30 + x)] = 14;
  }
  std::vector<std::uint8_t> stream;
  ZlibCompressPaletteRgb(EachRowOnce(30, indices), stream);
  EXPECT_LT(stream.size(), 64U);  // of 2700 bytes of RGB
}

TEST(SparseZlib, AMostlyBlackPictureStaysSmall) {
  std::vector<std::uint8_t> stream;
  ZlibCompressSparse(1280 * 960 / 2, {}, stream);
  EXPECT_LT(stream.size(), 1280U * 960 / 2 / 258 / 4 + 64);  // two bits for each 258 zeros, and the codes
}

// Stars' bytes in a picture of 640 bytes a row: `seed` moves them, `value` is their byte.
std::vector<NonZeroByte> StarBytes(std::uint32_t seed, std::uint8_t value) {
  std::vector<NonZeroByte> bytes;
  for (std::uint32_t k = 0; k < 100; ++k) {
    const std::uint32_t row = (k * 9 + seed * 5) % 960;
    const std::uint32_t column = (k * 2654435761U + seed * 40503U) % 640;
    bytes.push_back({row * 641 + 1 + column, value});
  }
  std::sort(bytes.begin(), bytes.end(), [](NonZeroByte a, NonZeroByte b) { return a.offset < b.offset; });
  bytes.erase(
      std::unique(bytes.begin(), bytes.end(), [](NonZeroByte a, NonZeroByte b) { return a.offset == b.offset; }),
      bytes.end());
  return bytes;
}

// Frames of a star field share codes: moved stars (black stretches of other
// lengths) keep them, a byte they have no code for makes new ones, and so
// does the frame after the last they may serve. Each stream inflates to its
// data, and the kept codes cost few bytes more than a frame's own.
TEST(SparseZlib, KeptCodesServeTheFramesAfterWhileTheyCoverThem) {
  constexpr std::size_t kSize = 960 * 641;
  KeptDeflateCodes kept;
  const auto compress = [&](const std::vector<NonZeroByte>& bytes) {
    std::vector<std::uint8_t> stream;
    ZlibCompressSparse(kSize, bytes, stream, &kept);
    std::vector<std::uint8_t> dense(kSize, 0);
    for (const NonZeroByte& byte : bytes) dense[byte.offset] = byte.value;
    std::vector<std::uint8_t> inflated(kSize + 1);
    uLongf size = inflated.size();
    EXPECT_EQ(uncompress(inflated.data(), &size, stream.data(), stream.size()), Z_OK);
    inflated.resize(size);
    EXPECT_EQ(inflated, dense);
    return stream.size();
  };
  compress(StarBytes(0, 0x77));
  EXPECT_EQ(kept.uses, 1);
  for (std::uint32_t seed = 1; seed < 8; ++seed) {
    const std::size_t with_kept = compress(StarBytes(seed, 0x77));
    std::vector<std::uint8_t> own;
    ZlibCompressSparse(kSize, StarBytes(seed, 0x77), own);
    EXPECT_LE(with_kept, own.size() + own.size() / 20 + 8) << "frame " << seed;
  }
  EXPECT_EQ(kept.uses, 8) << "moved stars keep the codes";
  compress(StarBytes(8, 0xF0));
  EXPECT_EQ(kept.uses, 1) << "a byte without a code makes new ones";
  while (kept.uses < KeptDeflateCodes::kMostUses) compress(StarBytes(static_cast<std::uint32_t>(kept.uses), 0xF0));
  compress(StarBytes(99, 0xF0));
  EXPECT_EQ(kept.uses, 1) << "codes serve a bounded number of frames";
}

// Every length up to a few lanes of folding and past, from every alignment in
// a 16-byte lane, and a picture's few kilobytes: as zlib's CRC-32 has them.
TEST(Crc32, AgreesWithZlibAtEveryLengthAndAlignment) {
  std::vector<std::uint8_t> data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 13);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (const std::size_t length : {1023, 1024, 1025, 1471, 4096, 4980}) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    for (std::size_t start = 0; start < 16; ++start) {
      const std::span<const std::uint8_t> bytes(data.data() + start, length);
      ASSERT_EQ(Crc32(bytes), crc32(0, bytes.data(), static_cast<uInt>(bytes.size())))
          << length << " bytes from " << start;
    }
  }
}

}  // namespace
}  // namespace console
