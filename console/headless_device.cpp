/*
 * Runs the console with no real screen, keyboard or clock: time is just now_, which Wait moves
 * forward, and input comes from a script kept in time order. Show stores what the adapter
 * displays, stamped with that time, and StartTone logs tones likewise. A stored frame can be
 * written by WriteFramePng, which builds the whole file in memory before opening it, while
 * DumpTextScreen turns a text screen into plain text.
 */
#include "console/headless_device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>

#include "console/codepage.h"
#include "console/failure.h"
#include "console/palette.h"
#include "console/picture.h"

namespace console {

HeadlessDevice::HeadlessDevice() : HeadlessDevice(Options{}) {}
HeadlessDevice::HeadlessDevice(Options options) : options_(options) {}

void HeadlessDevice::Script(double at, InputEvent event) {
  // upper_bound lands behind events of the same time, so these keep the order they were added in;
  // ScriptText relies on that for its characters.
  auto later = std::upper_bound(script_.begin(), script_.end(), at,
                                [](double time, const Scripted& s) { return time < s.at; });
  script_.insert(later, Scripted{at, event});
}

void HeadlessDevice::ScriptKey(double at, PcKey key) { Script(at, InputEvent::Pressed(key)); }

void HeadlessDevice::ScriptText(double at, std::string_view characters) {
  for (char c : characters) ScriptKey(at, CharacterKey(static_cast<std::uint8_t>(c)));
}

void HeadlessDevice::ScriptModifierDown(double at) { Script(at, InputEvent::ModifierDown()); }
void HeadlessDevice::ScriptClose(double at) { Script(at, InputEvent::CloseRequest()); }

void HeadlessDevice::Open() { ++times_opened_; }

void HeadlessDevice::Show(const Adapter& adapter) {
  ++frames_shown_;
  // The frame is counted even when none are kept. Without this return, a limit of 0 would pop from
  // an empty queue below.
  if (options_.frames_kept == 0) return;
  if (frames_.size() == options_.frames_kept) frames_.pop_front();
  ShownFrame& frame = frames_.emplace_back();
  frame.time = now_;
  frame.mode = adapter.mode;
  if (adapter.mode == DisplayMode::Text) {
    frame.text = adapter.text;
  } else {
    frame.pixels = ShownPage(adapter);
  }
}

double HeadlessDevice::TimeOfDaySeconds() {
  // Wraps at midnight: a start of 86390 with now_ at 20 gives 10.
  return std::fmod(options_.time_of_day_at_start + now_, 24 * 3600.0);
}

void HeadlessDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  ++waits_;
  // The clock never runs backwards: with now_ at 5, an event scripted for 3 is delivered at 5,
  // even if the deadline has passed too.
  if (!script_.empty() && script_.front().at <= std::max(deadline, now_)) {
    const double at = std::max(script_.front().at, now_);
    now_ = at;
    // Everything due by this moment is delivered together, then the wait ends, usually short of
    // its deadline; later events stay for the next call.
    while (!script_.empty() && script_.front().at <= at) {
      events.push_back(script_.front().event);
      script_.pop_front();
    }
    return;
  }
  // Reached only once the script is empty, as an infinite deadline takes in any event left;
  // nothing could end this wait.
  if (deadline == std::numeric_limits<double>::infinity()) {
    throw RunTimeFailure("headless device: waiting for a key with none left in the script");
  }
  now_ = std::max(now_, deadline);
}

void HeadlessDevice::StartTone(int frequency, double seconds) {
  tones_.push_back(PlayedTone{now_, frequency, seconds});
}

std::string DumpTextScreen(const TextScreen& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 1; row <= kTextRows; ++row) {
    for (int column = 1; column <= kTextColumns; ++column) {
      AppendUtf8(out, Cp437ToUnicode(CellAt(screen, row, column).glyph));
    }
    out += '\n';
  }
  // Two more grids follow the characters, one hex digit a cell: foregrounds first, then
  // backgrounds.
  for (int layer = 0; layer < 2; ++layer) {
    out += '\n';
    for (int row = 1; row <= kTextRows; ++row) {
      for (int column = 1; column <= kTextColumns; ++column) {
        const TextCell& cell = CellAt(screen, row, column);
        out += kHex[(layer == 0 ? cell.foreground : cell.background) & 15];
      }
      out += '\n';
    }
  }
  return out;
}

namespace {

// The CRC-32 that PNG chunks carry, a byte at a time through a table built on the first call. It
// is inverted on entry and exit, so passing an earlier result as crc continues that sum.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8);
  return ~crc;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the checksum covers type and data but not the
  // length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(&out[start], out.size() - start));
}

}  // namespace

bool WriteFramePng(const ShownFrame& frame, const std::string& path) {
  std::vector<std::uint8_t> picture;
  if (frame.mode == DisplayMode::Text) {
    RenderTextScreen(frame.text, picture);
  } else {
    picture = frame.pixels;
  }
  // Scanlines of palette indices, each behind filter byte 0, in stored (uncompressed) deflate blocks.
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(kScreenHeight) * (kScreenWidth + 1));
  for (int y = 0; y < kScreenHeight; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), picture.begin() + static_cast<std::ptrdiff_t>(y) * kScreenWidth,
               picture.begin() + static_cast<std::ptrdiff_t>(y + 1) * kScreenWidth);
  }
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  // Adler-32 of the uncompressed bytes, which ends a zlib stream: a sums the bytes, b sums the
  // successive values of a.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521U;
    b = (b + a) % 65521U;
  }
  // A stored block gives its length in 16 bits, low byte first, then the complement. A 640x350
  // picture makes 350 * 641 = 224350 bytes: three full blocks and one of 27745, whose leading 1
  // marks it as last.
  for (std::size_t offset = 0; offset < raw.size(); offset += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
    zlib.push_back(offset + length == raw.size() ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(length));
    zlib.push_back(static_cast<std::uint8_t>(length >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~length));
    zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
  PutBigEndian(zlib, (b << 16) | a);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian(header, kScreenWidth);
  PutBigEndian(header, kScreenHeight);
  header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
  PutChunk(png, "IHDR", header);
  std::vector<std::uint8_t> palette;
  for (const Rgb& c : kPalette) palette.insert(palette.end(), {c.r, c.g, c.b});
  PutChunk(png, "PLTE", palette);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});

  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file);
}

}  // namespace console
