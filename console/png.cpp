#include "console/png.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "console/palette.h"

namespace console {

namespace {

// CRC-32's table: a byte's share of the CRC, for a byte at a time.
constexpr std::array<std::uint32_t, 256> CrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = CrcTable();

// The CRC register over the bytes, a byte at a time.
std::uint32_t CrcBytes(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORANDISTREL_CARRYLESS_CRC 1

[[gnu::target("pclmul,sse4.1")]] inline __m128i Load16(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// A lane carried forward over as many bytes as the constants stand for, with the bytes there added.
[[gnu::target("pclmul,sse4.1")]] inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11)), next);
}

// The CRC register over a multiple of 16 bytes, at least 64, by carry-less
// multiplication: four 16-byte lanes are folded forward 64 bytes at a time,
// then into one, which is reduced to 32 bits (Barrett). No table: a frame's
// PNG is a few kilobytes, which a table's cache lines would cost more than
// its bytes. The constants are powers of x modulo the reflected polynomial.
[[gnu::target("pclmul,sse4.1")]] std::uint32_t CrcFolded(std::uint32_t crc, const std::uint8_t* data,
                                                         std::size_t size) {
  __m128i lane1 = _mm_xor_si128(Load16(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i lane2 = Load16(data + 16);
  __m128i lane3 = Load16(data + 32);
  __m128i lane4 = Load16(data + 48);
  data += 64;
  size -= 64;
  const __m128i by_64 = _mm_set_epi64x(0x00000001c6e41596LL, 0x0000000154442bd4LL);
  for (; size >= 64; size -= 64, data += 64) {
    lane1 = Fold(lane1, by_64, Load16(data));
    lane2 = Fold(lane2, by_64, Load16(data + 16));
    lane3 = Fold(lane3, by_64, Load16(data + 32));
    lane4 = Fold(lane4, by_64, Load16(data + 48));
  }
  const __m128i by_16 = _mm_set_epi64x(0x00000000ccaa009eLL, 0x00000001751997d0LL);
  __m128i folded = Fold(lane1, by_16, lane2);
  folded = Fold(folded, by_16, lane3);
  folded = Fold(folded, by_16, lane4);
  for (; size >= 16; size -= 16, data += 16) folded = Fold(folded, by_16, Load16(data));
  // 128 bits to 64, then to 32 more bits' worth, then the reduction.
  folded = _mm_xor_si128(_mm_clmulepi64_si128(by_16, folded, 0x01), _mm_srli_si128(folded, 8));
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  const __m128i by_4 = _mm_set_epi64x(0, 0x0000000163cd6124LL);
  folded = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(folded, mask32), by_4, 0x00), _mm_srli_si128(folded, 4));
  const __m128i poly = _mm_set_epi64x(0x00000001F7011641LL, 0x00000001DB710641LL);
  __m128i reduced = _mm_clmulepi64_si128(_mm_and_si128(folded, mask32), poly, 0x10);
  reduced = _mm_clmulepi64_si128(_mm_and_si128(reduced, mask32), poly, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(reduced, folded), 1));
}

bool CanFoldCrc() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}
#endif

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFU;
  const std::uint8_t* at = data.data();
  std::size_t size = data.size();
#ifdef VELMORANDISTREL_CARRYLESS_CRC
  if (size >= 64 && CanFoldCrc()) {
    const std::size_t folded = size / 16 * 16;
    crc = CrcFolded(crc, at, folded);
    at += folded;
    size -= folded;
  }
#endif
  return ~CrcBytes(crc, at, size);
}

namespace {

std::uint32_t Adler32(std::span<const std::uint8_t> data) {
  constexpr std::size_t kMostBeforeModulus = 5552;  // the most bytes whose sums cannot overflow 32 bits
  std::uint32_t a = 1, b = 0;
  for (std::size_t start = 0; start < data.size(); start += kMostBeforeModulus) {
    const std::size_t end = std::min(data.size(), start + kMostBeforeModulus);
    for (std::size_t i = start; i < end; ++i) {
      a += data[i];
      b += a;
    }
    a %= 65521U;
    b %= 65521U;
  }
  return (b << 16) | a;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(std::span(out).subspan(start)));
}

// Deflate writes its bits from the least significant end of each byte; they
// gather in a word and go out four bytes at a time. Flush writes the last,
// partly filled bytes.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out), size_(out.size()) {}
  void Bits(std::uint32_t value, int count) {  // count <= 32
    buffer_ |= static_cast<std::uint64_t>(value) << used_;
    used_ += count;
    if (used_ < 32) return;
    if (out_.size() < size_ + 4) out_.resize(std::max<std::size_t>(64, 2 * out_.size()));
    const auto word = static_cast<std::uint32_t>(buffer_);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_.data() + size_, &word, 4);  // the four bytes in their order, at once
    } else {
      for (int k = 0; k < 4; ++k)
        out_[size_ + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    size_ += 4;
    buffer_ >>= 32;
    used_ -= 32;
  }
  // Writes the bits that wait, the last byte filled with zeros, and cuts the output to what was written.
  void Flush() {
    out_.resize(size_ + static_cast<std::size_t>((used_ + 7) / 8));
    for (; used_ > 0; used_ -= 8) {
      out_[size_++] = static_cast<std::uint8_t>(buffer_);
      buffer_ >>= 8;
    }
    buffer_ = 0;
    used_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t size_;  // bytes written to out_, which may be longer
  std::uint64_t buffer_ = 0;
  int used_ = 0;  // bits waiting in buffer_
};

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The low `length` bits of the code (at most 16) in reverse order: all 16 reversed by swapping halves, then shifted.
constexpr std::uint16_t Reversed(std::uint32_t code, int length) {
  std::uint32_t x = code & 0xFFFFU;
  x = (x & 0x5555U) << 1 | (x >> 1 & 0x5555U);
  x = (x & 0x3333U) << 2 | (x >> 2 & 0x3333U);
  x = (x & 0x0F0FU) << 4 | (x >> 4 & 0x0F0FU);
  x = (x & 0x00FFU) << 8 | (x >> 8 & 0x00FFU);
  return static_cast<std::uint16_t>(x >> (16 - length));
}

// The fixed literal/length code of deflate, for every symbol.
constexpr std::array<OutCode, 288> FixedCodes() {
  std::array<OutCode, 288> codes{};
  for (int symbol = 0; symbol < 288; ++symbol) {
    std::uint32_t code = 0;
    int length = 0;
    if (symbol < 144) {
      code = 0x30U + static_cast<std::uint32_t>(symbol), length = 8;
    } else if (symbol < 256) {
      code = 0x190U + static_cast<std::uint32_t>(symbol - 144), length = 9;
    } else if (symbol < 280) {
      code = static_cast<std::uint32_t>(symbol - 256), length = 7;
    } else {
      code = 0xC0U + static_cast<std::uint32_t>(symbol - 280), length = 8;
    }
    codes[static_cast<std::size_t>(symbol)] = {Reversed(code, length), static_cast<std::uint8_t>(length)};
  }
  return codes;
}
constexpr std::array<OutCode, 288> kFixedCodes = FixedCodes();

void PutSymbol(BitWriter& bits, int symbol) {
  const OutCode code = kFixedCodes[static_cast<std::size_t>(symbol)];
  bits.Bits(code.bits, code.length);
}

// Every match length's code as it goes out: the length symbol's bits, then its extra bits, in one.
constexpr std::array<OutCode, 259> LengthCodes() {
  std::array<OutCode, 259> codes{};
  for (int length = 3; length <= 258; ++length) {
    int l = 0;
    while (l + 1 < static_cast<int>(kLengthBase.size()) && kLengthBase[static_cast<std::size_t>(l + 1)] <= length) ++l;
    const OutCode symbol = kFixedCodes[static_cast<std::size_t>(257 + l)];
    const auto extra = static_cast<std::uint32_t>(length - kLengthBase[static_cast<std::size_t>(l)]);
    codes[static_cast<std::size_t>(length)] = {
        static_cast<std::uint16_t>(symbol.bits | extra << symbol.length),
        static_cast<std::uint8_t>(symbol.length + kLengthExtra[static_cast<std::size_t>(l)])};
  }
  return codes;
}
constexpr std::array<OutCode, 259> kLengthCodes = LengthCodes();

constexpr std::array<std::uint16_t, 30> ReversedDistanceCodes() {
  std::array<std::uint16_t, 30> codes{};
  for (std::uint32_t d = 0; d < codes.size(); ++d) codes[d] = Reversed(d, 5);
  return codes;
}
constexpr std::array<std::uint16_t, 30> kReversedDistanceCodes = ReversedDistanceCodes();

void PutMatch(BitWriter& bits, int length, int distance) {
  const OutCode code = kLengthCodes[static_cast<std::size_t>(length)];
  bits.Bits(code.bits, code.length);
  // Distance codes are five fixed bits: 0-3 for 1-4, then two codes for each
  // power of two, told apart by the bit below the top one of distance - 1.
  const auto back = static_cast<std::uint32_t>(distance - 1);
  if (back < 4) {
    bits.Bits(kReversedDistanceCodes[back], 5);
    return;
  }
  const int top = std::bit_width(back) - 1;
  const auto d = static_cast<std::uint32_t>(2 * top) + ((back >> (top - 1)) & 1U);
  bits.Bits(kReversedDistanceCodes[d], 5);
  bits.Bits(back & ((1U << (top - 1)) - 1U), top - 1);
}

std::vector<std::uint8_t> FixedBlock(std::span<const std::uint8_t> data) {
  constexpr int kWindow = 32768;
  constexpr int kMinMatch = 3;
  constexpr int kMaxMatch = 258;
  constexpr int kMaxProbes = 48;  // enough for the long runs and repeats of these pictures
  constexpr int kHashSize = 1 << 15;

  std::vector<std::uint8_t> out;
  BitWriter bits(out);
  bits.Bits(1, 1);  // the last block
  bits.Bits(1, 2);  // fixed codes

  const int size = static_cast<int>(data.size());
  std::vector<int> head(kHashSize, -1);
  std::vector<int> previous(kWindow, -1);
  const auto hash = [&](int i) { return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (kHashSize - 1); };
  const auto insert = [&](int i) {
    if (i + kMinMatch > size) return;
    const int h = hash(i);
    previous[i % kWindow] = head[h];
    head[h] = i;
  };

  int i = 0;
  while (i < size) {
    int best_length = 0;
    int best_distance = 0;
    if (i + kMinMatch <= size) {
      const int limit = std::min(kMaxMatch, size - i);
      int candidate = head[hash(i)];
      for (int probe = 0; probe < kMaxProbes && candidate >= 0 && i - candidate <= kWindow; ++probe) {
        int length = 0;
        while (length < limit && data[candidate + length] == data[i + length]) ++length;
        if (length > best_length) {
          best_length = length;
          best_distance = i - candidate;
          if (length == limit) break;
        }
        const int next = previous[candidate % kWindow];
        if (next >= candidate) break;  // the slot was reused by a newer position
        candidate = next;
      }
    }
    if (best_length >= kMinMatch) {
      PutMatch(bits, best_length, best_distance);
      for (int k = 0; k < best_length; ++k) insert(i + k);
      i += best_length;
    } else {
      PutSymbol(bits, data[i]);
      insert(i);
      ++i;
    }
  }
  PutSymbol(bits, 256);  // end of block
  bits.Flush();
  return out;
}

std::vector<std::uint8_t> StoredBlocks(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min<std::size_t>(65535, data.size() - offset);
    out.push_back(offset + length == data.size() ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(~length));
    out.push_back(static_cast<std::uint8_t>(~length >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
               data.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  } while (offset < data.size());
  return out;
}

// Scanlines of two pixels a byte, each behind filter byte 0 (no filter suits palette pictures).
std::vector<std::uint8_t> Scanlines(const IndexedImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    throw std::invalid_argument("png: the pixels do not match the picture's size");
  }
  const std::size_t row_bytes = (static_cast<std::size_t>(image.width) + 1) / 2;
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(image.height) * (row_bytes + 1));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    const std::uint8_t* row = &image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width)];
    for (int x = 0; x < image.width; x += 2) {
      const std::uint8_t high = row[x] & 15U;
      const std::uint8_t low = x + 1 < image.width ? row[x + 1] & 15U : 0;
      raw.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
  }
  return raw;
}

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::vector<std::uint8_t> Signature() { return {kSignature.begin(), kSignature.end()}; }

// The header and the palette, made in place: a frame's PNG allocates nothing.
void PutHeaderAndPalette(std::vector<std::uint8_t>& png, int width, int height) {
  std::array<std::uint8_t, 13> header{};
  for (int k = 0; k < 4; ++k) {
    header[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * k));
    header[static_cast<std::size_t>(4 + k)] =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * k));
  }
  header[8] = 4;  // 4-bit palette indices, deflate, a filter type each row, no interlace
  header[9] = 3;
  PutChunk(png, "IHDR", header);
  std::array<std::uint8_t, 3 * kPalette.size()> palette{};
  for (std::size_t c = 0; c < kPalette.size(); ++c) {
    palette[3 * c] = kPalette[c].r;
    palette[3 * c + 1] = kPalette[c].g;
    palette[3 * c + 2] = kPalette[c].b;
  }
  PutChunk(png, "PLTE", palette);
}

}  // namespace

std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> fixed = FixedBlock(data);
  std::vector<std::uint8_t> stored = StoredBlocks(data);
  const std::vector<std::uint8_t>& body = fixed.size() < stored.size() ? fixed : stored;
  std::vector<std::uint8_t> zlib(2 + body.size());
  zlib[0] = 0x78;  // deflate, 32 KiB window
  zlib[1] = 0x01;  // no dictionary, and the header's check bits
  std::copy(body.begin(), body.end(), zlib.begin() + 2);
  PutBigEndian(zlib, Adler32(data));
  return zlib;
}

namespace {

// The length symbol (0-28 for 257-285) of every match length.
constexpr std::array<std::uint8_t, 259> LengthSymbols() {
  std::array<std::uint8_t, 259> symbols{};
  for (std::size_t length = 3, symbol = 0; length <= 258; ++length) {
    while (symbol + 1 < kLengthBase.size() && kLengthBase[symbol + 1] <= static_cast<int>(length)) ++symbol;
    symbols[length] = static_cast<std::uint8_t>(symbol);
  }
  return symbols;
}
constexpr std::array<std::uint8_t, 259> kLengthSymbol = LengthSymbols();

// The tokens of `size` bytes that are zero but for the given ones: those as
// literals, and each run of zeros as matches one byte back, which copy the
// zero before (a literal zero first where no zero is before, literals for
// what is too short for a match). The sink takes Literal(byte),
// Match(length) and LongestMatches(count), count matches of 258. The bytes'
// order is checked where asked, on the first of the passes over the same bytes.
enum class OrderCheck : std::uint8_t { Checked, KnownGood };
template <OrderCheck kOrder, typename Sink>
void SparseTokens(std::size_t size, std::span<const NonZeroByte> bytes, Sink& sink) {
  constexpr std::size_t kMinMatch = 3;
  constexpr std::size_t kMaxMatch = 258;
  bool previous_zero = false;
  const auto zeros = [&](std::size_t count) {
    if (count == 0) return;
    if (!previous_zero) {
      sink.Literal(0);
      previous_zero = true;
      --count;
    }
    if (count >= kMaxMatch) sink.LongestMatches(count / kMaxMatch);
    count %= kMaxMatch;
    if (count >= kMinMatch) {
      sink.Match(count);
    } else {
      for (; count > 0; --count) sink.Literal(0);
    }
  };
  std::size_t position = 0;
  for (const NonZeroByte& byte : bytes) {
    if (kOrder == OrderCheck::Checked && (byte.offset < position || byte.offset >= size)) {
      throw std::invalid_argument("zlib: bytes out of order");
    }
    zeros(byte.offset - position);
    sink.Literal(byte.value);
    previous_zero = byte.value == 0;
    position = byte.offset + 1;
  }
  zeros(size - position);
}

// How often each symbol of the literal/length code comes, and the one distance code (1 back).
struct TokenCounts {
  std::array<std::uint32_t, 286> symbols{};
  std::uint32_t matches = 0;
  void Literal(std::uint8_t value) { ++symbols[value]; }
  void Match(std::size_t length) {
    ++symbols[257 + kLengthSymbol[length]];
    ++matches;
  }
  void LongestMatches(std::size_t count) {
    symbols[285] += static_cast<std::uint32_t>(count);
    matches += static_cast<std::uint32_t>(count);
  }
};

// Writes the tokens in a code: the literal/length code, and distance code 0's.
class TokenWriter {
 public:
  TokenWriter(BitWriter& bits, const OutCode* symbols, OutCode one_back)
      : bits_(bits), symbols_(symbols), one_back_(one_back) {
    // The long black stretches are the same few bits again and again: as many at once as a word takes.
    const OutCode longest = symbols[285];
    longest_ = {static_cast<std::uint16_t>(longest.bits | one_back.bits << longest.length),
                static_cast<std::uint8_t>(longest.length + one_back.length)};
    longest_in_word_ = 32 / longest_.length;
    for (int k = 0; k < longest_in_word_; ++k)
      longest_word_ |= static_cast<std::uint32_t>(longest_.bits) << (k * longest_.length);
  }
  void Literal(std::uint8_t value) { bits_.Bits(symbols_[value].bits, symbols_[value].length); }
  void EndOfBlock() { bits_.Bits(symbols_[256].bits, symbols_[256].length); }
  void Match(std::size_t length) {
    const std::size_t symbol = kLengthSymbol[length];
    const OutCode code = symbols_[257 + symbol];
    const auto extra = static_cast<std::uint32_t>(length - static_cast<std::size_t>(kLengthBase[symbol]));
    const int length_bits = code.length + kLengthExtra[symbol];  // with the distance, at most 15 + 5 + 15
    bits_.Bits(code.bits | extra << code.length | static_cast<std::uint32_t>(one_back_.bits) << length_bits,
               length_bits + one_back_.length);
  }
  void LongestMatches(std::size_t count) {
    const auto in_word = static_cast<std::size_t>(longest_in_word_);
    for (; count >= in_word; count -= in_word) bits_.Bits(longest_word_, longest_in_word_ * longest_.length);
    const int rest = static_cast<int>(count) * longest_.length;  // fewer than a word holds, so below 32
    if (rest > 0) bits_.Bits(longest_word_ & ((1U << rest) - 1U), rest);
  }

 private:
  BitWriter& bits_;
  const OutCode* symbols_;  // 286 of them
  OutCode one_back_;        // distance code 0
  OutCode longest_;         // a match of 258, 1 back
  int longest_in_word_ = 1;
  std::uint32_t longest_word_ = 0;
};

// Code lengths of at most `limit` bits for symbols used `counts` times (0:
// not used, no code), by Huffman's method: the two least used joined again
// and again, leaves first on a tie, a symbol before those after it. Where a
// code would pass the limit, the counts are halved (a used symbol keeps one)
// and the code made again: the longest codes are the rarest symbols', and
// halving evens them out.
void HuffmanLengths(std::span<const std::uint32_t> counts, int limit, std::span<std::uint8_t> lengths) {
  constexpr std::size_t kMostSymbols = 286;
  // Each is written before it is read, and only as far as the used symbols need: none is cleared first.
  std::array<std::uint32_t, kMostSymbols> halved;  // the counts halved, once a code passes the limit
  std::span<const std::uint32_t> weights = counts;
  std::array<std::uint16_t, kMostSymbols> leaves;  // the used symbols, least used first
  std::array<std::uint64_t, 2 * kMostSymbols> weight;
  std::array<std::uint16_t, 2 * kMostSymbols> parent;
  std::array<std::uint8_t, 2 * kMostSymbols> depth;
  std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
  while (true) {
    std::size_t used = 0;
    for (std::size_t symbol = 0; symbol < counts.size(); ++symbol) {
      if (weights[symbol] > 0) leaves[used++] = static_cast<std::uint16_t>(symbol);
    }
    if (used <= 1) {
      if (used == 1) lengths[leaves[0]] = 1;
      return;
    }
    std::sort(
        leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(used),
        [&](std::uint16_t a, std::uint16_t b) { return weights[a] != weights[b] ? weights[a] < weights[b] : a < b; });
    // Nodes 0 to used - 1 are the leaves in that order, the joined ones follow as made, in order of weight.
    for (std::size_t k = 0; k < used; ++k) weight[k] = weights[leaves[k]];
    std::size_t next_leaf = 0;
    std::size_t next_joined = used;
    const auto least = [&](std::size_t made) {
      if (next_leaf < used && (next_joined == made || weight[next_leaf] <= weight[next_joined])) return next_leaf++;
      return next_joined++;
    };
    for (std::size_t made = used; made < 2 * used - 1; ++made) {
      const std::size_t first = least(made);
      const std::size_t second = least(made);
      weight[made] = weight[first] + weight[second];
      parent[first] = parent[second] = static_cast<std::uint16_t>(made);
    }
    const std::size_t root = 2 * used - 2;
    depth[root] = 0;
    int deepest = 0;
    for (std::size_t node = root; node-- > 0;) {
      depth[node] = static_cast<std::uint8_t>(depth[parent[node]] + 1);
      deepest = std::max<int>(deepest, depth[node]);
    }
    if (deepest <= limit) {
      for (std::size_t k = 0; k < used; ++k) lengths[leaves[k]] = depth[k];
      return;
    }
    for (std::size_t symbol = 0; symbol < counts.size(); ++symbol) halved[symbol] = (weights[symbol] + 1) / 2;
    weights = std::span<const std::uint32_t>(halved).first(counts.size());
  }
}

// The canonical codes of the lengths, as they go out.
void CanonicalCodes(std::span<const std::uint8_t> lengths, std::span<OutCode> codes) {
  std::array<std::uint16_t, 16> of_length{};
  for (const std::uint8_t length : lengths) ++of_length[length];
  of_length[0] = 0;
  std::array<std::uint16_t, 16> next{};
  std::uint32_t code = 0;
  for (std::size_t length = 1; length < next.size(); ++length) {
    code = (code + of_length[length - 1]) << 1;
    next[length] = static_cast<std::uint16_t>(code);
  }
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const int length = lengths[symbol];
    codes[symbol] =
        length == 0 ? OutCode{} : OutCode{Reversed(next[length]++, length), static_cast<std::uint8_t>(length)};
  }
}

// The order the code-length code's lengths are told in.
constexpr std::array<std::uint8_t, 19> kLengthCodeOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// Codes for the counted tokens, the end of the block among them; the distance code
// has two codes of one bit, 1 back and 2 back, so it is complete however
// few matches there are. Every code is complete: a symbol used alone gets a
// partner it never needs.
void MakeDeflateCodes(const TokenCounts& counts, DeflateCodes& codes) {
  std::span<const std::uint32_t> used = counts.symbols;  // the end of the block counted
  std::array<std::uint32_t, 286> partnered;
  if (std::count_if(used.begin(), used.end(), [](std::uint32_t n) { return n > 0; }) < 2) {
    partnered = counts.symbols;  // nothing but the end: symbol 0 is its partner
    partnered[0] = 1;
    used = partnered;
  }
  HuffmanLengths(used, 15, codes.lengths);
  CanonicalCodes(codes.lengths, codes.symbols);
  codes.literal_codes = 257;
  for (int symbol = 257; symbol < 286; ++symbol) {
    if (codes.lengths[static_cast<std::size_t>(symbol)] != 0) codes.literal_codes = symbol + 1;
  }

  // The lengths in runs: 16 repeats the one before 3-6 times, 17 and 18 are 3-10 and 11-138 zeros.
  std::array<std::uint8_t, 288> all{};
  std::copy_n(codes.lengths.begin(), codes.literal_codes, all.begin());
  const auto count = static_cast<std::size_t>(codes.literal_codes) + 2;
  all[count - 2] = all[count - 1] = 1;
  codes.item_count = 0;
  const auto item = [&](int symbol, std::size_t extra, int extra_bits) {
    codes.items[codes.item_count++] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(extra),
                                       static_cast<std::uint8_t>(extra_bits)};
  };
  for (std::size_t i = 0; i < count;) {
    const std::uint8_t length = all[i];
    std::size_t run = 1;
    while (i + run < count && all[i + run] == length) ++run;
    i += run;
    if (length == 0) {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138)) item(18, std::min<std::size_t>(run, 138) - 11, 7);
      if (run >= 3) {
        item(17, run - 3, 3);
        run = 0;
      }
    } else {
      item(length, 0, 0);
      --run;
      for (; run >= 3; run -= std::min<std::size_t>(run, 6)) item(16, std::min<std::size_t>(run, 6) - 3, 2);
    }
    for (; run > 0; --run) item(length, 0, 0);
  }
  std::array<std::uint32_t, 19> item_counts{};
  for (std::size_t k = 0; k < codes.item_count; ++k) ++item_counts[codes.items[k].symbol];
  if (std::count_if(item_counts.begin(), item_counts.end(), [](std::uint32_t n) { return n > 0; }) < 2) {
    ++item_counts[item_counts[0] == 0 ? 0 : 1];
  }
  HuffmanLengths(item_counts, 7, codes.length_lengths);
  CanonicalCodes(codes.length_lengths, codes.length_codes);
  codes.length_code_count = 4;
  for (std::size_t k = 0; k < kLengthCodeOrder.size(); ++k) {
    if (codes.length_lengths[kLengthCodeOrder[k]] != 0)
      codes.length_code_count = std::max<int>(4, static_cast<int>(k) + 1);
  }
  codes.header_bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(codes.length_code_count);
  for (std::size_t k = 0; k < codes.item_count; ++k) {
    codes.header_bits += codes.length_lengths[codes.items[k].symbol] + codes.items[k].extra_bits;
  }
}

// The block's first bits: the last block, its own codes, and what they are.
void PutDynamicHeader(BitWriter& bits, const DeflateCodes& codes) {
  bits.Bits(1, 1);  // the last block
  bits.Bits(2, 2);  // codes of its own
  bits.Bits(static_cast<std::uint32_t>(codes.literal_codes - 257), 5);
  bits.Bits(1, 5);  // two distance codes
  bits.Bits(static_cast<std::uint32_t>(codes.length_code_count - 4), 4);
  for (int k = 0; k < codes.length_code_count; ++k) {
    bits.Bits(codes.length_lengths[kLengthCodeOrder[static_cast<std::size_t>(k)]], 3);
  }
  for (std::size_t k = 0; k < codes.item_count; ++k) {
    const DeflateCodes::Item& item = codes.items[k];
    const OutCode code = codes.length_codes[item.symbol];
    bits.Bits(code.bits | static_cast<std::uint32_t>(item.extra) << code.length, code.length + item.extra_bits);
  }
}

// Adler-32 of the sparse data: a run of n zeros leaves a alone and adds n * a to b.
std::uint32_t SparseAdler32(std::size_t size, std::span<const NonZeroByte> bytes) {
  constexpr std::uint64_t kModulus = 65521;
  constexpr std::uint64_t kMostUnreduced = std::uint64_t{1} << 62;  // far from overflowing with a step's 2^49
  std::uint64_t a = 1, b = 0;
  std::size_t position = 0;
  for (const NonZeroByte& byte : bytes) {
    b += (byte.offset - position + 1) * a + byte.value;  // the zeros before the byte, then the byte, which a takes in
    a += byte.value;
    if (a >= kModulus) a -= kModulus;
    if (b >= kMostUnreduced) b %= kModulus;
    position = byte.offset + 1;
  }
  b = (b + (size - position) % kModulus * a) % kModulus;
  return static_cast<std::uint32_t>(b << 16 | a);
}

}  // namespace

// A zlib stream's header, after what out holds, and a writer for its one block.
BitWriter StartZlib(std::vector<std::uint8_t>& out) {
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // no dictionary, and the header's check bits
  return BitWriter(out);
}

// The start of the block too, for the fixed codes.
BitWriter StartFixedZlib(std::vector<std::uint8_t>& out) {
  BitWriter bits = StartZlib(out);
  bits.Bits(1, 1);  // the last block
  bits.Bits(1, 2);  // fixed codes
  return bits;
}

namespace {

// Whether the kept codes may go on: made, not used too long, and with a code for every symbol counted.
bool KeptCodesServe(const KeptDeflateCodes& kept, const TokenCounts& counts) {
  if (!kept.made || kept.uses >= KeptDeflateCodes::kMostUses) return false;
  for (std::size_t symbol = 0; symbol < counts.symbols.size(); ++symbol) {
    if (counts.symbols[symbol] != 0 && kept.codes.lengths[symbol] == 0) return false;
  }
  return true;
}

// Codes for the counted tokens that also serve the pictures after: every
// match length gets a code (the black stretches between stars vary in
// length from picture to picture), the unused ones as long as the limit lets.
void MakeKeptCodes(const TokenCounts& counts, KeptDeflateCodes& kept) {
  TokenCounts every_length = counts;
  for (std::size_t symbol = 257; symbol < every_length.symbols.size(); ++symbol) {
    every_length.symbols[symbol] = std::max<std::uint32_t>(every_length.symbols[symbol], 1);
  }
  MakeDeflateCodes(every_length, kept.codes);
  kept.made = true;
  kept.uses = 0;
}

void AppendZlibSparse(std::size_t size, std::span<const NonZeroByte> bytes, std::vector<std::uint8_t>& out,
                      KeptDeflateCodes* kept) {
  TokenCounts counts;
  SparseTokens<OrderCheck::Checked>(size, bytes, counts);
  counts.symbols[256] = 1;  // the end of the block
  // A picture's own codes make its long black stretches a few bits a match
  // instead of the fixed codes' 13, at the cost of telling the codes: taken
  // where they come out smaller, as they do for all but the smallest pictures.
  DeflateCodes made;
  if (kept == nullptr) {
    MakeDeflateCodes(counts, made);
  } else if (!KeptCodesServe(*kept, counts)) {
    MakeKeptCodes(counts, *kept);
  }
  const DeflateCodes& codes = kept != nullptr ? kept->codes : made;
  if (kept != nullptr) ++kept->uses;
  std::uint64_t fixed_bits = 3 + 5ULL * counts.matches;
  std::uint64_t own_bits = codes.header_bits + 1ULL * counts.matches;
  for (std::size_t symbol = 0; symbol < counts.symbols.size(); ++symbol) {
    fixed_bits += static_cast<std::uint64_t>(counts.symbols[symbol]) * kFixedCodes[symbol].length;
    own_bits += static_cast<std::uint64_t>(counts.symbols[symbol]) * codes.lengths[symbol];
  }
  const bool own = own_bits < fixed_bits;
  BitWriter bits = own ? StartZlib(out) : StartFixedZlib(out);
  if (own) PutDynamicHeader(bits, codes);
  TokenWriter writer = own ? TokenWriter(bits, codes.symbols.data(), OutCode{0, 1})
                           : TokenWriter(bits, kFixedCodes.data(), OutCode{kReversedDistanceCodes[0], 5});
  SparseTokens<OrderCheck::KnownGood>(size, bytes, writer);
  writer.EndOfBlock();
  bits.Flush();
  PutBigEndian(out, SparseAdler32(size, bytes));
}

}  // namespace

void ZlibCompressSparse(std::size_t size, std::span<const NonZeroByte> bytes, std::vector<std::uint8_t>& out,
                        KeptDeflateCodes* kept) {
  out.clear();
  AppendZlibSparse(size, bytes, out, kept);
}

namespace {

// Adler-32's two sums carried over whole runs of bytes at once. They are
// reduced only when one passes 2^32, which a row or a run seldom makes them
// do; below that no product here passes 2^55.
struct AdlerSums {
  static constexpr std::uint64_t kModulus = 65521;
  static constexpr std::uint64_t kMostUnreduced = std::uint64_t{1} << 32;
  std::uint64_t a = 1;
  std::uint64_t b = 0;

  // `count` pixels of one colour, three bytes each: a pixel adds r + g + b to
  // a, and to b three times a as it was plus 3r + 2g + b.
  void AddPixels(Rgb colour, std::uint64_t count) {
    const std::uint64_t sum = colour.r + colour.g + colour.b;
    const std::uint64_t weighted = 3U * colour.r + 2U * colour.g + colour.b;
    if (count >= 1U << 20) return AddRepeats(3, sum, weighted, count);
    b += count * (3 * a + weighted) + 3 * sum * (count * (count - 1) / 2);
    a += count * sum;
    Reduce();
  }
  // `count` copies of a piece of `length` bytes that adds `sum` to a and
  // `weighted` to b when a starts at zero.
  void AddRepeats(std::uint64_t length, std::uint64_t sum, std::uint64_t weighted, std::uint64_t count) {
    if (count < 1024 && length * count < 1U << 20 && sum < kMostUnreduced && weighted < kMostUnreduced) {
      // A few rows again, as an edit's are: every product stays below 2^62.
      b += count * (length * a + weighted) + length * sum * (count * (count - 1) / 2);
      a += count * sum;
      return Reduce();
    }
    const std::uint64_t pairs = (count * (count - 1) / 2) % kModulus;  // count >= 1, far below 2^32
    length %= kModulus;
    sum %= kModulus;
    weighted %= kModulus;
    count %= kModulus;
    b = (b + count * ((length * a + weighted) % kModulus) + (length * sum % kModulus) * pairs) % kModulus;
    a = (a + count * sum) % kModulus;
  }
  // A piece whose own sums (from zero) are `piece`, once.
  void Add(std::uint64_t length, const AdlerSums& piece) {
    if (length >= 1U << 20) return AddRepeats(length, piece.a, piece.b, 1);
    b += length * a + piece.b;
    a += piece.a;
    Reduce();
  }
  std::uint32_t Value() const { return static_cast<std::uint32_t>((b % kModulus) << 16 | a % kModulus); }

 private:
  void Reduce() {
    if (a < kMostUnreduced && b < kMostUnreduced) return;
    a %= kModulus;
    b %= kModulus;
  }
};

// Whether two rows of palette indices are the same, eight at a time: the
// rows of an edit are short, too short for a call to compare them to pay.
bool SameRow(const std::uint8_t* row, const std::uint8_t* other, std::size_t length) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, row + i, 8);
    std::memcpy(&y, other + i, 8);
    if (x != y) return false;
  }
  for (; i < length; ++i) {
    if (row[i] != other[i]) return false;
  }
  return true;
}

// A copy of `length` bytes from `distance` back, in matches of at most 258
// bytes and never one shorter than three.
void PutCopy(BitWriter& bits, std::size_t length, int distance) {
  constexpr std::size_t kMaxMatch = 258;
  while (length > 0) {
    std::size_t piece = std::min(length, kMaxMatch);
    if (length - piece > 0 && length - piece < 3) piece = length - 3;
    PutMatch(bits, static_cast<int>(piece), distance);
    length -= piece;
  }
}

}  // namespace

void ZlibCompressPaletteRgb(const ScaledLines& lines, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kWindow = 32768;
  out.clear();
  BitWriter bits = StartFixedZlib(out);
  AdlerSums adler;
  const auto row_length = static_cast<std::size_t>(std::max(lines.width, 1));
  const std::size_t row_bytes = 3 * row_length;

  // Pixels of one colour not yet written, which may run on over rows. A grey
  // (black, white) is one byte over and over: its first byte, then copies of
  // the byte before; any other colour its first pixel's bytes, then copies of
  // the pixel before. A run after one of its colour is all copies.
  int run_colour = -1;
  std::size_t run_pixels = 0;
  int last = -1;  // the palette index of the last pixel written, or none
  const auto write_run = [&] {
    if (run_pixels == 0) return;
    const Rgb rgb = kPalette[static_cast<std::size_t>(run_colour)];
    const bool grey = rgb.r == rgb.g && rgb.g == rgb.b;
    std::size_t copied = 3 * run_pixels;
    if (run_colour != last) {
      PutSymbol(bits, rgb.r);
      if (!grey) {
        PutSymbol(bits, rgb.g);
        PutSymbol(bits, rgb.b);
      }
      copied -= grey ? 1 : 3;
    }
    if (copied >= 3) {
      PutCopy(bits, copied, grey ? 1 : 3);
    } else {
      for (; copied > 0; --copied) PutSymbol(bits, rgb.r);  // a lone grey pixel's last two bytes
    }
    last = run_colour;
    run_pixels = 0;
  };

  AdlerSums row_sums{0, 0};  // the last row looked at pixel by pixel, summed from zero
  bool row_of_one_colour = false;
  const auto write_row = [&](const std::uint8_t* pixels) {
    row_sums = {0, 0};
    std::size_t runs_in_row = 0;
    for (std::size_t i = 0; i < row_length; ++runs_in_row) {
      const int colour = pixels[i] & 15;
      std::size_t run = 1;
      while (i + run < row_length && (pixels[i + run] & 15) == colour) ++run;
      row_sums.AddPixels(kPalette[static_cast<std::size_t>(colour)], run);
      if (colour != run_colour) {
        write_run();
        run_colour = colour;
      }
      run_pixels += run;
      i += run;
    }
    row_of_one_colour = runs_in_row == 1;
    adler.Add(row_bytes, row_sums);
  };

  const std::uint8_t* above = nullptr;  // the last row, or none
  for (const RepeatedLine& rows : lines.rows) {
    const std::size_t start = static_cast<std::size_t>(rows.line) * row_length;
    if (rows.count == 0 || start + row_length > lines.pixels.size()) continue;
    const std::uint8_t* pixels = lines.pixels.data() + start;
    if (row_bytes > kWindow) {  // too long to copy from a row back
      for (std::uint32_t k = 0; k < rows.count; ++k) write_row(pixels);
      continue;
    }
    std::size_t repeats = rows.count;  // rows like the one above, as scaling up makes them
    if (above == nullptr || (pixels != above && !SameRow(pixels, above, row_length))) {
      write_row(pixels);
      above = pixels;
      --repeats;
    }
    if (repeats == 0) continue;
    adler.AddRepeats(row_bytes, row_sums.a, row_sums.b, repeats);
    if (row_of_one_colour) {
      run_pixels += repeats * row_length;  // the run goes on
    } else {
      write_run();
      PutCopy(bits, repeats * row_bytes, static_cast<int>(row_bytes));  // one copy a row back
    }
  }
  write_run();
  PutSymbol(bits, 256);  // end of block
  bits.Flush();
  PutBigEndian(out, adler.Value());
}

void SparsePng(int width, int height, std::span<const NonZeroByte> bytes, std::vector<std::uint8_t>& out,
               KeptDeflateCodes* kept) {
  out.assign(kSignature.begin(), kSignature.end());
  PutHeaderAndPalette(out, width, height);
  // The image data's stream goes straight into its chunk; its length is put in after.
  const std::size_t chunk = out.size();
  out.insert(out.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  const std::size_t size = static_cast<std::size_t>(height) * (1 + (static_cast<std::size_t>(width) + 1) / 2);
  AppendZlibSparse(size, bytes, out, kept);
  const auto length = static_cast<std::uint32_t>(out.size() - chunk - 8);
  for (std::size_t k = 0; k < 4; ++k) out[chunk + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
  PutBigEndian(out, Crc32(std::span(out).subspan(chunk + 4, length + 4)));
  PutChunk(out, "IEND", {});
}

std::vector<std::uint8_t> EncodePng(const IndexedImage& image) {
  const std::vector<std::uint8_t> zlib = ZlibCompress(Scanlines(image));
  std::vector<std::uint8_t> png = Signature();
  PutHeaderAndPalette(png, image.width, image.height);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> EncodeAnimatedPng(const std::vector<IndexedImage>& frames, std::uint16_t delay_numerator,
                                            std::uint16_t delay_denominator) {
  if (frames.empty()) throw std::invalid_argument("png: an animation needs at least one frame");
  const int width = frames.front().width;
  const int height = frames.front().height;
  std::vector<std::uint8_t> png = Signature();
  PutHeaderAndPalette(png, width, height);

  std::vector<std::uint8_t> animation;
  PutBigEndian(animation, static_cast<std::uint32_t>(frames.size()));
  PutBigEndian(animation, 0);  // loop forever
  PutChunk(png, "acTL", animation);

  // fcTL and fdAT chunks share one sequence; the first frame is the IDAT picture.
  std::uint32_t sequence = 0;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const IndexedImage& frame = frames[n];
    if (frame.width != width || frame.height != height) {
      throw std::invalid_argument("png: every frame of an animation must be the same size");
    }
    std::vector<std::uint8_t> control;
    PutBigEndian(control, sequence++);
    PutBigEndian(control, static_cast<std::uint32_t>(width));
    PutBigEndian(control, static_cast<std::uint32_t>(height));
    PutBigEndian(control, 0);  // x offset
    PutBigEndian(control, 0);  // y offset
    PutBigEndian16(control, delay_numerator);
    PutBigEndian16(control, delay_denominator);
    control.push_back(0);  // dispose: leave the frame as it is
    control.push_back(0);  // blend: replace, every frame is whole
    PutChunk(png, "fcTL", control);

    const std::vector<std::uint8_t> zlib = ZlibCompress(Scanlines(frame));
    if (n == 0) {
      PutChunk(png, "IDAT", zlib);
    } else {
      std::vector<std::uint8_t> data;
      data.reserve(zlib.size() + 4);
      PutBigEndian(data, sequence++);
      data.insert(data.end(), zlib.begin(), zlib.end());
      PutChunk(png, "fdAT", data);
    }
  }
  PutChunk(png, "IEND", {});
  return png;
}

bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace console
