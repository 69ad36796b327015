#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/scaled_lines.h"

namespace console {

// A picture of palette indices (0-15), one byte per pixel, row by row from the top-left corner.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// A zlib stream of the data: one deflate block with the fixed codes and
// back-references, or stored blocks when that comes out smaller.
std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> data);

// The CRC-32 of PNG chunks (and zlib's gzip streams) of the bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> data);

// One byte that is not zero, and where it lies in its data.
struct NonZeroByte {
  std::uint32_t offset = 0;  // data of up to 4 GiB: a picture of up to 65535 pixels a side, two a byte
  std::uint8_t value = 0;
};

// A Huffman code as it goes out: its bits reversed, so they are written from the least significant end.
struct OutCode {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;
};

// A deflate block's own codes, made for the tokens it holds, and the header that tells them.
struct DeflateCodes {
  std::array<std::uint8_t, 286> lengths{};
  std::array<OutCode, 286> symbols{};
  // The code lengths of the literal/length code, then of the two distance
  // codes, as the code-length code's symbols (0-18) with their extra bits.
  struct Item {
    std::uint8_t symbol;
    std::uint8_t extra;
    std::uint8_t extra_bits;
  };
  std::array<Item, 290> items{};
  std::size_t item_count = 0;
  std::array<std::uint8_t, 19> length_lengths{};
  std::array<OutCode, 19> length_codes{};
  int literal_codes = 257;    // HLIT + 257
  int length_code_count = 4;  // HCLEN + 4
  std::uint64_t header_bits = 0;
};

// Codes one sparse picture made, kept for the pictures after it: one star
// field's frame is much like the next, so its codes serve them while they
// have a code for every symbol a frame uses, for up to kMostUses frames.
struct KeptDeflateCodes {
  static constexpr int kMostUses = 32;
  DeflateCodes codes;
  bool made = false;
  int uses = 0;
};

// A zlib stream of `size` bytes that are zero but for the given ones (sorted
// by offset). Written straight from those, so its cost grows with them and the
// zero runs between, not with the size: a sparse picture costs little. Its
// one block has Huffman codes made for it (with `kept`, the codes kept there
// where they serve, else codes made and kept for the next stream), or
// deflate's fixed codes where those come out smaller (the smallest data).
void ZlibCompressSparse(std::size_t size, std::span<const NonZeroByte> bytes, std::vector<std::uint8_t>& out,
                        KeptDeflateCodes* kept = nullptr);

// A zlib stream of the palette colours of the rows' indices (0-15) as RGB,
// three bytes a pixel. Made in one pass over the lines: a run of one colour is
// a copy of the pixel (or, for a grey, the byte) before, a row like the one
// above a copy of it, so a scaled-up area of a few colours costs its runs, not
// its bytes, and a line shown again costs no look at its pixels.
void ZlibCompressPaletteRgb(const ScaledLines& lines, std::vector<std::uint8_t>& out);

// A PNG in the 16-colour palette of width x height pixels whose scanlines
// (each a filter type byte, then two pixels a byte) are zero but for the
// given bytes (sorted by offset), compressed as ZlibCompressSparse does,
// straight into the image data. Replaces what out held, in its memory.
void SparsePng(int width, int height, std::span<const NonZeroByte> bytes, std::vector<std::uint8_t>& out,
               KeptDeflateCodes* kept = nullptr);

// A PNG of the image in the 16-colour palette (4 bits a pixel).
std::vector<std::uint8_t> EncodePng(const IndexedImage& image);

// An animated PNG that loops forever: every frame the size of the first,
// each shown for delay_numerator / delay_denominator seconds. Viewers without
// animation show the first frame.
std::vector<std::uint8_t> EncodeAnimatedPng(const std::vector<IndexedImage>& frames, std::uint16_t delay_numerator,
                                            std::uint16_t delay_denominator);

// Writes the bytes to a file; false on an I/O error.
bool WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace console
