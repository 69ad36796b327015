#include "console/terminal/terminal_kitty.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace console {
namespace {

constexpr std::size_t kChunk = 4096;  // the protocol's largest payload in one escape

constexpr std::uint8_t kFilterUp = 2;  // a scanline's bytes less those above: a repeated row's are all zero

// A pixel's half of the byte at offset: joined to the byte before where that is the same byte.
void PutNibble(std::vector<NonZeroByte>& bytes, std::uint32_t offset, int x, std::uint8_t colour) {
  const auto nibble = static_cast<std::uint8_t>((x % 2 == 0 ? colour << 4 : colour) & 0xFF);
  if (!bytes.empty() && bytes.back().offset == offset) {
    bytes.back().value = static_cast<std::uint8_t>(bytes.back().value | nibble);
  } else {
    bytes.push_back(NonZeroByte{offset, nibble});
  }
}

// A row that repeats the one above: all zeros behind the up filter.
void PutRepeatedRow(std::vector<NonZeroByte>& bytes, int row, std::size_t row_bytes) {
  bytes.push_back(NonZeroByte{static_cast<std::uint32_t>(static_cast<std::size_t>(row) * row_bytes), kFilterUp});
}

// The PNG's scanlines as bytes that are not zero: each row behind its filter
// byte, two pixels a byte, the left one in the high half. A row that repeats
// the row above (an enlarged picture's) is filtered as up, all zeros but its
// filter byte, so only the first row of each picture row is deflated: the
// pixels are ScaleLitPixels's with the repeated rows left out.
void ScanlineBytes(std::span<const TargetPixel> pixels, const PictureScale& scale, std::vector<NonZeroByte>& bytes) {
  bytes.clear();
  const std::size_t row_bytes = 1 + (static_cast<std::size_t>(scale.width) + 1) / 2;
  const auto mark_repeats_below = [&](int row) {
    for (++row; RepeatsRowAbove(scale, row); ++row) PutRepeatedRow(bytes, row, row_bytes);
  };
  int row = -1;
  for (const TargetPixel& pixel : pixels) {
    if (pixel.y != row) {
      if (row >= 0) mark_repeats_below(row);
      row = pixel.y;
    }
    PutNibble(bytes, static_cast<std::uint32_t>(pixel.y * row_bytes + 1 + pixel.x / 2U), pixel.x, pixel.colour);
  }
  if (row >= 0) mark_repeats_below(row);
}

// The same bytes straight from the lit picture pixels (in reading order), for
// a scale that enlarges along both axes, each target pixel reading one picture
// pixel (ScaleEdges::Nearest): each lit picture row's bytes are made once, for
// the first target row reading it, and the target rows after it that read it
// too are marked as repeating it.
void EnlargedScanlineBytes(std::span<const std::uint32_t> lit, const PictureScale& scale,
                           std::vector<NonZeroByte>& bytes) {
  bytes.clear();
  const std::size_t row_bytes = 1 + (static_cast<std::size_t>(scale.width) + 1) / 2;
  // A whole multiple across (as the fit makes where one fits) needs no look at the columns' reach.
  const int across = scale.width % scale.source_width == 0 ? scale.width / scale.source_width : 0;
  for (std::size_t at = 0; at < lit.size();) {
    const int y = LitPixelY(lit[at]);
    const std::size_t end = LitRowEnd(lit, at);
    if (y >= scale.source_height) break;
    const auto [first_row, end_row] = scale.row_reach[static_cast<std::size_t>(y)];
    const std::size_t row_start = static_cast<std::size_t>(first_row) * row_bytes + 1;
    const std::size_t row_begin = bytes.size();
    for (std::size_t i = at; i < end && first_row < end_row; ++i) {
      const std::uint8_t colour = LitPixelColour(lit[i]);
      const auto x = static_cast<std::size_t>(LitPixelX(lit[i]));
      if (colour == 0 || x >= scale.column_reach.size()) continue;
      const auto [left, right] = across > 0 ? std::pair(static_cast<int>(x) * across, static_cast<int>(x + 1) * across)
                                            : scale.column_reach[x];
      for (int tx = left; tx < right; ++tx) {
        PutNibble(bytes, static_cast<std::uint32_t>(row_start + static_cast<std::size_t>(tx) / 2), tx, colour);
      }
    }
    if (bytes.size() > row_begin) {
      for (int row = first_row + 1; row < end_row; ++row) PutRepeatedRow(bytes, row, row_bytes);
    }
    at = end;
  }
}

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t start = out.size();
  out.resize(start + whole * 4);
  char* to = out.data() + start;
  std::size_t i = 0;
  // A digit a lookup, in a table of one cache line: a frame's payloads are
  // small, so a larger table would cost more in misses than it saves.
  for (std::size_t group = 0; group < whole; ++group, i += 3, to += 4) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[i]) << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    to[0] = kDigits[bits >> 18];
    to[1] = kDigits[(bits >> 12) & 63U];
    to[2] = kDigits[(bits >> 6) & 63U];
    to[3] = kDigits[bits & 63U];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16 | (two ? bytes[i + 1] << 8 : 0U);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += two ? kDigits[(group >> 6) & 63] : '=';
    out += '=';
  }
}

namespace {

// Keys with numbers, ",x=12" and the like: written into a buffer and appended at once.
void AppendKeys(std::string& keys, std::initializer_list<std::pair<std::string_view, int>> pairs) {
  constexpr std::size_t kMostDigits = 11;  // "-2147483648"
  char buffer[128];
  char* to = buffer;
  for (const auto& [key, value] : pairs) {
    if (static_cast<std::size_t>(buffer + sizeof buffer - to) < key.size() + kMostDigits) {
      keys.append(buffer, to);
      to = buffer;
    }
    to = std::copy(key.begin(), key.end(), to);
    to = std::to_chars(to, buffer + sizeof buffer, value).ptr;
  }
  keys.append(buffer, to);
}

// The bytes in base64, in escapes of at most kChunk digits: the first with
// the keys, every one but the last with m=1. Each escape's digits are
// written in place, kChunk of them from three quarters as many bytes.
void AppendChunks(std::string& out, std::string_view keys, std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kChunkBytes = kChunk / 4 * 3;
  for (std::size_t at = 0; at < bytes.size() || at == 0; at += kChunkBytes) {
    const bool more = at + kChunkBytes < bytes.size();
    out += "\x1b_G";
    if (at == 0) out += keys;
    out += more ? "m=1;" : "m=0;";
    AppendBase64(out, bytes.subspan(at, std::min(kChunkBytes, bytes.size() - at)));
    out += "\x1b\\";
  }
}

}  // namespace

namespace {

// Puts text, then a number, where `to` points; the buffer has room for both.
char* PutKey(char* to, char* end, std::string_view key, int value) {
  to = std::copy(key.begin(), key.end(), to);
  return std::to_chars(to, end, value).ptr;
}

}  // namespace

void AppendKittyEdit(std::string& out, const PixelRect& area, const ScaledLines& lines, KittyScratch& scratch) {
  ZlibCompressPaletteRgb(lines, scratch.zlib);
  // Edit (a=f) the root frame (r=1) in place: raw RGB (f=24), compressed (o=z), no answers (q=2).
  // The keys are made in one buffer, as each frame may make many edits.
  constexpr std::string_view kTail = ",f=24,o=z,q=2,";
  char buffer[128];
  char* const end = buffer + sizeof buffer;
  char* to = PutKey(buffer, end, "a=f,r=1,i=", kKittyImageId);
  to = PutKey(to, end, ",x=", area.x);
  to = PutKey(to, end, ",y=", area.y);
  to = PutKey(to, end, ",s=", area.width);
  to = PutKey(to, end, ",v=", area.height);
  to = std::copy(kTail.begin(), kTail.end(), to);
  AppendChunks(out, std::string_view(buffer, to), scratch.zlib);
}

void AppendKittyImage(std::string& out, std::span<const std::uint32_t> lit, const PictureScale& scale,
                      const PicturePlace& place, KittyScratch& scratch) {
  if (EnlargesOnly(scale)) {
    EnlargedScanlineBytes(lit, scale, scratch.bytes);
  } else {
    ScaleLitPixels(scale, lit, scratch.pixels, RepeatedRows::LeftOut);
    ScanlineBytes(scratch.pixels, scale, scratch.bytes);
  }
  SparsePng(scale.width, scale.height, scratch.bytes, scratch.png, &scratch.codes);

  out += "\x1b[";
  AppendDecimal(out, place.row + 1);
  out += ';';
  AppendDecimal(out, place.column + 1);
  out += 'H';
  // Transmit and show (a=T) as PNG (f=100); one image and placement id, so
  // the picture replaces the last in place; no answers (q=2); the cursor stays (C=1).
  std::string& keys = scratch.keys;
  keys.assign("a=T,f=100");
  AppendKeys(keys, {{",i=", kKittyImageId}});
  keys += ",p=1,q=2,C=1";
  AppendKeys(keys, {{",X=", place.x_offset}, {",Y=", place.y_offset}});
  keys += ',';
  AppendChunks(out, keys, scratch.png);
}

}  // namespace console
