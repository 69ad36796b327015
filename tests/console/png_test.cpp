/*
 * Checks the PNG encoder by reading its output back with small decoders written here, so no stored
 * files are needed for comparison. Chunks cuts the encoded bytes into typed pieces, Inflate checks
 * the zlib wrapper and has Inflater undo the compression, and Unpack turns the scanlines back into
 * pixels that must equal the source image. The compressor is also tested on its own with inputs
 * chosen around the format's limits. The helpers report most mismatches with EXPECT, which lets a
 * test run on, while Inflater throws on a stream it cannot follow.
 */
#include "console/png.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A small inflater for the two block types the encoder writes (stored and
// fixed codes), so every stream is checked by decoding it back.
class Inflater {
 public:
  // Keeps a reference to the stream, so the caller's bytes must outlive the inflater.
  explicit Inflater(const Bytes& stream) : in_(stream) {}

  // Each block opens with a last-block bit and a two-bit type. All blocks append to the same
  // output, so a back-reference may reach into an earlier block.
  Bytes Run() {
    Bytes out;
    bool last = false;
    while (!last) {
      last = Bits(1) == 1;
      const std::uint32_t type = Bits(2);
      if (type == 0) {
        // A stored block's length starts on a byte boundary, so the rest of the current byte is
        // skipped: position 3 moves to 8, and 8 stays 8.
        position_ = (position_ + 7) / 8 * 8;
        const std::uint32_t length = Bits(16);
        const std::uint32_t complement = Bits(16);
        // The second field is the length with its bits flipped: length 5 comes with 0xFFFA, and
        // the two XOR to 0xFFFF.
        if ((length ^ complement) != 0xFFFFU) throw std::runtime_error("stored length check");
        for (std::uint32_t i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(Bits(8)));
      } else if (type == 1) {
        FixedBlock(out);
      } else {
        // Type 2, dynamic codes, is valid deflate but lands here too. An encoder that began to
        // write it would need this reader extended first.
        throw std::runtime_error("unexpected block type");
      }
    }
    return out;
  }

  // Counts a partly read byte as used: 17 bits read make 3 bytes. Inflate calls it after Run to
  // find where the trailer must start.
  std::size_t bytes_used() const { return (position_ + 7) / 8; }

 private:
  // Reads a number with its lowest bit first, so the bits 1, 1, 0 give 3. A count of 0 reads
  // nothing and returns 0, which FixedBlock relies on for symbols without extra bits.
  std::uint32_t Bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ / 8 >= in_.size()) throw std::runtime_error("stream ends early");
      value |= static_cast<std::uint32_t>((in_[position_ / 8] >> (position_ % 8)) & 1U) << i;
      ++position_;
    }
    return value;
  }
  // Huffman codes are packed highest bit first, the reverse of Bits: here 1, 1, 0 give 6.
  std::uint32_t Code(int length) {
    std::uint32_t code = 0;
    for (int i = 0; i < length; ++i) code = code << 1 | Bits(1);
    return code;
  }
  // Fixed codes are 7, 8 or 9 bits long, and the value read so far tells whether another bit is
  // needed. Seven bits up to 0x17 are symbols 256 to 279. Eight bits from 0x30 are literals, so
  // 0x71 is 65, the letter A.
  int Symbol() {
    std::uint32_t code = Code(7);
    if (code <= 0x17) return static_cast<int>(code) + 256;
    code = code << 1 | Bits(1);
    if (code >= 0x30 && code <= 0xBF) return static_cast<int>(code - 0x30);
    if (code >= 0xC0 && code <= 0xC7) return static_cast<int>(code - 0xC0) + 280;
    code = code << 1 | Bits(1);
    // The eight-bit values left are 0xC8 to 0xFF. One more bit makes them 0x190 to 0x1FF, which
    // are the literals 144 to 255, so no range check is needed.
    return static_cast<int>(code - 0x190) + 144;
  }
  void FixedBlock(Bytes& out) {
    static constexpr int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    // Both length tables are indexed by symbol minus 257. Symbol 266 has base 13 and one extra
    // bit, so it means 13 or 14.
    static constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr int kDistanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                            33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    // Distance code 4 has base 5 and one extra bit, so it means 5 or 6. The last code reaches
    // 24577 + 8191 = 32768, the whole window.
    static constexpr int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    while (true) {
      const int symbol = Symbol();
      if (symbol < 256) {
        out.push_back(static_cast<std::uint8_t>(symbol));
        continue;
      }
      if (symbol == 256) return;
      // The fixed code can also spell 286 and 287, which have no entry in the length tables.
      if (symbol > 285) throw std::runtime_error("bad length symbol");
      // The order of reads is fixed by the format: length symbol, its extra bits, distance code,
      // then that code's extra bits.
      const int length = kLengthBase[symbol - 257] + static_cast<int>(Bits(kLengthExtra[symbol - 257]));
      const std::uint32_t d = Code(5);
      // Five bits can hold 30 and 31, which would index past the distance tables.
      if (d > 29) throw std::runtime_error("bad distance symbol");
      const int distance = kDistanceBase[d] + static_cast<int>(Bits(kDistanceExtra[d]));
      // Without the first test, a distance larger than the output so far would wrap the index
      // below zero.
      if (distance > static_cast<int>(out.size()) || distance > 32768) throw std::runtime_error("reaches too far back");
      // Copies one byte at a time because source and target may overlap. With distance 1 and
      // length 5, the last byte is repeated five times, each copy reading the one just written.
      for (int i = 0; i < length; ++i) out.push_back(out[out.size() - static_cast<std::size_t>(distance)]);
    }
  }

  const Bytes& in_;
  std::size_t position_ = 0;
};

// Needs four bytes from the given offset, as nothing here checks the range. The bytes 0, 0, 1, 2
// give 258.
std::uint32_t BigEndian(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The first sum starts at 1, so empty data gives 1. The single byte 42 makes both sums 43, giving
// 0x002B002B.
std::uint32_t Adler32(const Bytes& data) {
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : data) {
    a = (a + byte) % 65521U;
    b = (b + a) % 65521U;
  }
  return b << 16 | a;
}

// Decodes a zlib stream and checks its header and trailer on the way.
Bytes Inflate(const Bytes& zlib) {
  EXPECT_EQ(zlib.at(0), 0x78);
  // The two header bytes, read as one big-endian number, must divide by 31: 0x78 0x01 is 30721, or
  // 31 * 991.
  EXPECT_EQ((zlib.at(0) * 256 + zlib.at(1)) % 31, 0) << "header check bits";
  // The body still holds the four trailer bytes, which is why 4 is added to the bytes used below.
  // It is a named local because Inflater only refers to it.
  const Bytes body(zlib.begin() + 2, zlib.end());
  Inflater inflater(body);
  Bytes out = inflater.Run();
  EXPECT_EQ(inflater.bytes_used() + 4, body.size()) << "the Adler-32 trailer follows the last block";
  EXPECT_EQ(BigEndian(zlib, zlib.size() - 4), Adler32(out));
  return out;
}

// The length and CRC are dropped when a chunk is split off, so tests that go through Chunks say
// nothing about checksums.
struct Chunk {
  std::string type;
  Bytes data;
};

// Splits a PNG into its chunks.
std::vector<Chunk> Chunks(const Bytes& png) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  // A chunk takes 12 bytes besides its data: length, type and CRC at four each. An empty chunk
  // such as IEND is exactly 12 long.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = BigEndian(png, at);
    Chunk chunk;
    chunk.type.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    chunks.push_back(chunk);
    at += 12 + length;
  }
  // Stray bytes after the last whole chunk leave the offset short of the end and fail here.
  EXPECT_EQ(at, png.size());
  return chunks;
}

// The pixels back from 4-bit scanlines with filter byte 0.
std::vector<std::uint8_t> Unpack(const Bytes& raw, int width, int height) {
  // Two pixels share a byte and an odd width rounds up, so 5 pixels take 3 bytes. With the filter
  // byte a row is then 4 bytes, and row 2 starts at 8.
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 1) / 2;
  EXPECT_EQ(raw.size(), static_cast<std::size_t>(height) * (row_bytes + 1));
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * (row_bytes + 1);
    EXPECT_EQ(raw[row], 0) << "filter byte of row " << y;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t byte = raw[row + 1 + static_cast<std::size_t>(x) / 2];
      // The left pixel of a pair is in the high half: 0x7E holds 7, then 14. The unused low half
      // at the end of an odd row is not looked at.
      pixels.push_back(x % 2 == 0 ? byte >> 4 : byte & 15U);
    }
  }
  return pixels;
}

Bytes Repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

// A fixed seed gives the same bytes on each run, so a failure can be repeated.
Bytes Noise(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
  return out;
}

TEST(ZlibCompress, DecodesBackToTheInput) {
  Bytes far_repeat = Noise(300, 1);
  const Bytes gap = Noise(32000, 2);
  far_repeat.insert(far_repeat.end(), gap.begin(), gap.end());
  far_repeat.insert(far_repeat.end(), far_repeat.begin(), far_repeat.begin() + 300);  // 32300 back
  // The repeat lies 40100 bytes back, past the 32768 window. An encoder that still referred to it
  // would make Inflater throw.
  Bytes beyond_window = Noise(100, 3);
  const Bytes long_gap = Noise(40000, 4);
  beyond_window.insert(beyond_window.end(), long_gap.begin(), long_gap.end());
  beyond_window.insert(beyond_window.end(), beyond_window.begin(), beyond_window.begin() + 100);

  const std::map<std::string, Bytes> cases = {
      {"empty", {}},
      {"one byte", {42}},
      {"two bytes", {0, 0}},
      {"a run longer than one match", Repeat(0, 1000)},
      {"a run of high bytes", Repeat(0xF7, 70000)},
      {"every byte value",
       [] {
         // The cast wraps at 256, giving the values 0 to 255 twice, so literals of both code
         // lengths can occur and the second half repeats the first.
         Bytes b;
         for (int i = 0; i < 512; ++i) b.push_back(static_cast<std::uint8_t>(i));
         return b;
       }()},
      {"noise, which comes out stored", Noise(70000, 5)},
      {"a repeat near the window's far end", far_repeat},
      {"a repeat beyond the window", beyond_window},
      {"short text", Bytes{'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'}},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    const Bytes zlib = console::ZlibCompress(data);
    EXPECT_EQ(Inflate(zlib), data);
  }
}

// The black screen is 112000 bytes at two pixels a byte. The noise needs two stored blocks, since
// a block's 16-bit length stops at 65535. Each block costs 5 bytes, and the 2-byte header and
// 4-byte trailer bring the limit to 70016.
TEST(ZlibCompress, KnownTrailerAndCompressesLongRuns) {
  const Bytes zlib = console::ZlibCompress(Bytes{'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'});
  EXPECT_EQ(BigEndian(zlib, zlib.size() - 4), 0x11E60398U);  // the published Adler-32 of "Wikipedia"
  // A black 640x350 screen must not be stored whole: runs become back-references.
  EXPECT_LT(console::ZlibCompress(Repeat(0, 640 * 350 / 2)).size(), 2000U);
  // Incompressible data grows by no more than the stored blocks' headers.
  EXPECT_LE(console::ZlibCompress(Noise(70000, 6)).size(), 70000U + 2 + 2 * 5 + 4);
}

// Values stay within 0 to 15 and step by 7 along a row (0, 7, 14) and by 3 down a column, so
// swapped halves or shifted rows show up.
console::IndexedImage Pattern(int width, int height) {
  console::IndexedImage image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 16));
  }
  return image;
}

TEST(EncodePng, HoldsTheImageInThePalette) {
  // The widths 1 and 5 leave half a byte over at the end of each row.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{640, 350}, {1, 1}, {5, 3}, {64, 64}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const console::IndexedImage image = Pattern(width, height);
    const std::vector<Chunk> chunks = Chunks(console::EncodePng(image));
    ASSERT_EQ(chunks.size(), 4U);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(BigEndian(chunks[0].data, 0), static_cast<std::uint32_t>(width));
    EXPECT_EQ(BigEndian(chunks[0].data, 4), static_cast<std::uint32_t>(height));
    // After the size come bit depth 4, colour type 3 for a palette, and zeros for compression,
    // filter and interlace methods.
    EXPECT_EQ(Bytes(chunks[0].data.begin() + 8, chunks[0].data.end()), (Bytes{4, 3, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "PLTE");
    // Sixteen colours of three bytes each; entry 15 starts at byte 45.
    ASSERT_EQ(chunks[1].data.size(), 48U);
    EXPECT_EQ(Bytes(chunks[1].data.begin() + 45, chunks[1].data.end()), (Bytes{0xFF, 0xFF, 0xFF}));  // 15 white
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(Unpack(Inflate(chunks[2].data), width, height), image.pixels);
    EXPECT_EQ(chunks[3].type, "IEND");
  }
}

TEST(EncodePng, ChunkChecksums) {
  const Bytes png = console::EncodePng(Pattern(3, 2));
  // Every PNG ends in the same IEND chunk, with its well-known CRC.
  EXPECT_EQ(Bytes(png.end() - 12, png.end()), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(EncodePng, RefusesPixelsThatDoNotFitTheSize) {
  console::IndexedImage image = Pattern(4, 4);
  image.pixels.pop_back();
  EXPECT_THROW(console::EncodePng(image), std::invalid_argument);
  EXPECT_THROW(console::EncodePng(console::IndexedImage{}), std::invalid_argument);
}

TEST(EncodeAnimatedPng, FramesInSequence) {
  std::vector<console::IndexedImage> frames;
  for (int n = 0; n < 3; ++n) {
    console::IndexedImage frame = Pattern(6, 4);
    // The pattern has 0, 7 and 14 at these places, so writing 15 is a real change in each frame.
    frame.pixels[static_cast<std::size_t>(n)] = 15;  // each frame differs
    frames.push_back(frame);
  }
  const std::vector<Chunk> chunks = Chunks(console::EncodeAnimatedPng(frames, 1, 30));
  std::vector<std::string> types;
  for (const Chunk& chunk : chunks) types.push_back(chunk.type);
  EXPECT_EQ(types,
            (std::vector<std::string>{"IHDR", "PLTE", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL", "fdAT", "IEND"}));
  EXPECT_EQ(BigEndian(chunks[2].data, 0), 3U);  // frames
  EXPECT_EQ(BigEndian(chunks[2].data, 4), 0U);  // loops forever

  // fcTL and fdAT share one sequence from 0; each frame decodes to its pixels.
  std::uint32_t expected_sequence = 0;
  std::size_t frame = 0;
  for (const Chunk& chunk : chunks) {
    if (chunk.type == "fcTL") {
      ASSERT_EQ(chunk.data.size(), 26U);
      // The fcTL chunks carry 0, 1 and 3 and the fdAT chunks 2 and 4. IDAT has no number, so the
      // first frame uses up only one.
      EXPECT_EQ(BigEndian(chunk.data, 0), expected_sequence++);
      EXPECT_EQ(BigEndian(chunk.data, 4), 6U);
      EXPECT_EQ(BigEndian(chunk.data, 8), 4U);
      EXPECT_EQ(chunk.data[20] << 8 | chunk.data[21], 1);  // delay 1/30 s
      EXPECT_EQ(chunk.data[22] << 8 | chunk.data[23], 30);
    } else if (chunk.type == "IDAT") {
      EXPECT_EQ(Unpack(Inflate(chunk.data), 6, 4), frames[frame++].pixels);
    } else if (chunk.type == "fdAT") {
      EXPECT_EQ(BigEndian(chunk.data, 0), expected_sequence++);
      // The compressed data starts after the four-byte sequence number, and each frame is a
      // complete zlib stream of its own.
      EXPECT_EQ(Unpack(Inflate(Bytes(chunk.data.begin() + 4, chunk.data.end())), 6, 4), frames[frame++].pixels);
    }
  }
  // Guards against the loop passing because it met too few image chunks.
  EXPECT_EQ(frame, 3U);
}

TEST(EncodeAnimatedPng, RefusesFramesOfDifferentSizes) {
  EXPECT_THROW(console::EncodeAnimatedPng({}, 1, 30), std::invalid_argument);
  EXPECT_THROW(console::EncodeAnimatedPng({Pattern(4, 4), Pattern(4, 5)}, 1, 30), std::invalid_argument);
}

}  // namespace
