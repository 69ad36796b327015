#include "console/png.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "console/palette.h"

namespace console {

namespace {

// CRC-32 eight bytes at a time: table k gives a byte's share of the CRC
// when k more bytes follow it in the group of eight.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::array<std::uint32_t, 256>, 8> tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
      for (std::uint32_t n = 0; n < 256; ++n) t[k][n] = t[0][t[k - 1][n] & 0xFFU] ^ (t[k - 1][n] >> 8);
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint32_t low =
        crc ^ (static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
               static_cast<std::uint32_t>(data[i + 2]) << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24);
    crc = tables[7][low & 0xFFU] ^ tables[6][(low >> 8) & 0xFFU] ^ tables[5][(low >> 16) & 0xFFU] ^
          tables[4][low >> 24] ^ tables[3][data[i + 4]] ^ tables[2][data[i + 5]] ^ tables[1][data[i + 6]] ^
          tables[0][data[i + 7]];
  }
  for (; i < size; ++i) crc = tables[0][(crc ^ data[i]) & 0xFFU] ^ (crc >> 8);
  return ~crc;
}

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
  PutBigEndian(out, Crc32(&out[start], out.size() - start));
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
    for (int k = 0; k < 4; ++k) out_[size_++] = static_cast<std::uint8_t>(buffer_ >> (8 * k));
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

// A Huffman code as it goes out: its bits reversed, so they are written from the least significant end.
struct OutCode {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;
};

constexpr std::uint16_t Reversed(std::uint32_t code, int length) {
  std::uint32_t reversed = 0;
  for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1U) << (length - 1 - i);
  return static_cast<std::uint16_t>(reversed);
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

// The longest match one byte back (258 bytes, distance 1): symbol 285 and distance code 0, 13 bits in all.
constexpr OutCode kLongestZeroMatch = {static_cast<std::uint16_t>(kFixedCodes[285].bits), 13};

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

std::vector<std::uint8_t> Signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

void PutHeaderAndPalette(std::vector<std::uint8_t>& png, int width, int height) {
  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {4, 3, 0, 0, 0});  // 4-bit palette indices, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  std::vector<std::uint8_t> palette;
  for (const Rgb& c : kPalette) palette.insert(palette.end(), {c.r, c.g, c.b});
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

// A run of zero bytes: literals where no match can reach (the first zero, or
// runs too short), else matches one byte back, which copy the zero before.
void PutZeroRun(BitWriter& bits, std::size_t count, bool& previous_zero) {
  constexpr std::size_t kMinMatch = 3;
  constexpr std::size_t kMaxMatch = 258;
  while (count > 0) {
    if (!previous_zero || count < kMinMatch) {
      PutSymbol(bits, 0);
      previous_zero = true;
      --count;
      continue;
    }
    if (count >= 2 * kMaxMatch) {  // the long black stretches: the same 13 bits again and again, two at once
      bits.Bits(kLongestZeroMatch.bits | static_cast<std::uint32_t>(kLongestZeroMatch.bits) << kLongestZeroMatch.length,
                2 * kLongestZeroMatch.length);
      count -= 2 * kMaxMatch;
      continue;
    }
    if (count >= kMaxMatch) {
      bits.Bits(kLongestZeroMatch.bits, kLongestZeroMatch.length);
      count -= kMaxMatch;
      continue;
    }
    PutMatch(bits, static_cast<int>(count), 1);
    count = 0;
  }
}

// Adler-32 of the sparse data: a run of n zeros leaves a alone and adds n * a to b.
std::uint32_t SparseAdler32(std::size_t size, std::span<const NonZeroByte> bytes) {
  constexpr std::uint64_t kModulus = 65521;
  std::uint64_t a = 1, b = 0;
  std::size_t position = 0;
  for (const NonZeroByte& byte : bytes) {
    b = (b + (byte.offset - position) % kModulus * a) % kModulus;
    a = (a + byte.value) % kModulus;
    b = (b + a) % kModulus;
    position = byte.offset + 1;
  }
  b = (b + (size - position) % kModulus * a) % kModulus;
  return static_cast<std::uint32_t>(b << 16 | a);
}

}  // namespace

// A zlib stream's header and the start of its one block of fixed codes, in place of what out held.
BitWriter StartFixedZlib(std::vector<std::uint8_t>& out) {
  out.clear();
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // no dictionary, and the header's check bits
  BitWriter bits(out);
  bits.Bits(1, 1);  // the last block
  bits.Bits(1, 2);  // fixed codes
  return bits;
}

void ZlibCompressSparse(std::size_t size, std::span<const NonZeroByte> bytes, std::vector<std::uint8_t>& out) {
  BitWriter bits = StartFixedZlib(out);
  std::size_t position = 0;
  bool previous_zero = false;
  for (const NonZeroByte& byte : bytes) {
    if (byte.offset < position || byte.offset >= size) throw std::invalid_argument("zlib: bytes out of order");
    PutZeroRun(bits, byte.offset - position, previous_zero);
    PutSymbol(bits, byte.value);
    previous_zero = byte.value == 0;
    position = byte.offset + 1;
  }
  PutZeroRun(bits, size - position, previous_zero);
  PutSymbol(bits, 256);  // end of block
  bits.Flush();
  PutBigEndian(out, SparseAdler32(size, bytes));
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

void PngOfScanlines(int width, int height, std::span<const std::uint8_t> zlib, std::vector<std::uint8_t>& out) {
  out = Signature();
  PutHeaderAndPalette(out, width, height);
  PutChunk(out, "IDAT", zlib);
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
