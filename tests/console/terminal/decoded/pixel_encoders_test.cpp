// The pixel encoders, read back by decoders that are not theirs: zlib for the
// PNG inside the kitty graphics protocol's escapes, libsixel for sixel.
#include <gtest/gtest.h>
#include <sixel/sixel.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/adapter.h"
#include "console/palette.h"
#include "console/picture_scale.h"
#include "console/shown_picture.h"
#include "console/terminal/terminal_kitty.h"
#include "console/terminal/terminal_picture.h"
#include "console/terminal/terminal_sixel.h"

namespace console {
namespace {

struct Page {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kScreenWidth * kScreenHeight, 0);
  void Set(int x, int y, std::uint8_t colour) { pixels[static_cast<std::size_t>(y * kScreenWidth + x)] = colour; }
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * kScreenWidth + x)]; }
  std::vector<std::uint32_t> Lit() const {
    std::vector<std::uint32_t> lit;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (At(x, y) != 0) lit.push_back(PackLitPixel(x, y, At(x, y)));
      }
    }
    return lit;
  }
};

// Stars of each layer's colour, a meteor-like dot in a cell, and stars at the edges.
Page StarPage() {
  Page page;
  page.Set(0, 0, 15);
  page.Set(639, 349, 7);
  page.Set(320, 175, 8);
  page.Set(321, 175, 15);
  page.Set(17, 300, 7);
  page.Set(600, 3, 8);
  for (int y = 5; y < 8; ++y) page.Set(100 + (y % 2), 140 + y, 15);
  return page;
}

Page NoisyPage(int count) {
  Page page;
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    page.Set(static_cast<int>(random() % kScreenWidth), static_cast<int>(random() % kScreenHeight),
             static_cast<std::uint8_t>(1 + random() % 15));
  }
  return page;
}

// What the picture at width x height must show: the whole page through the
// core's scaler, as palette indices (each target pixel the brightest of the
// source pixels under it when shrinking).
std::vector<std::uint8_t> Expected(const Page& page, int width, int height) {
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(width * height), 0);
  ScalePicture(MakePictureScale(width, height, ScaleEdges::Nearest), page.pixels, {0, 0, width, height}, expected);
  return expected;
}

std::vector<TargetPixel> Scaled(const Page& page, int width, int height) {
  std::vector<TargetPixel> pixels;
  ScaleLitPixels(MakePictureScale(width, height, ScaleEdges::Nearest), page.Lit(), pixels);
  return pixels;
}

std::vector<std::uint8_t> Base64Decode(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (value < 0) continue;  // padding
    group = group << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return bytes;
}

std::uint32_t BigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

struct Decoded {
  std::string first_keys;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  int up_rows = 0;  // rows filtered as up (each byte less the one above)
};

// Takes the escapes apart (chunks of at most 4096, m=1 until the last), then
// base64, PNG chunks, zlib and the scanlines.
Decoded DecodeKitty(const std::string& bytes) {
  Decoded decoded;
  std::string payload;
  std::size_t at = bytes.find("\x1b_G");
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(bytes.substr(0, 2), "\x1b[");  // the cursor goes to the place first
  bool last_seen = false;
  while (at != std::string::npos) {
    const std::size_t semicolon = bytes.find(';', at);
    const std::size_t end = bytes.find("\x1b\\", at);
    const std::string keys = bytes.substr(at + 3, semicolon - at - 3);
    if (decoded.first_keys.empty()) decoded.first_keys = keys;
    EXPECT_FALSE(last_seen);
    last_seen = keys.ends_with("m=0");
    EXPECT_TRUE(last_seen || keys.ends_with("m=1")) << keys;
    EXPECT_LE(end - semicolon - 1, 4096U);
    payload += bytes.substr(semicolon + 1, end - semicolon - 1);
    at = bytes.find("\x1b_G", end);
  }
  EXPECT_TRUE(last_seen);
  const std::vector<std::uint8_t> png = Base64Decode(payload);
  std::vector<std::uint8_t> idat;
  for (std::size_t chunk = 8; chunk + 12 <= png.size();) {
    const std::uint32_t length = BigEndian(png, chunk);
    const std::string type(png.begin() + static_cast<long>(chunk) + 4, png.begin() + static_cast<long>(chunk) + 8);
    const std::size_t data = chunk + 8;
    if (type == "IHDR") {
      decoded.width = static_cast<int>(BigEndian(png, data));
      decoded.height = static_cast<int>(BigEndian(png, data + 4));
      EXPECT_EQ(png[data + 8], 4);  // bits a pixel
      EXPECT_EQ(png[data + 9], 3);  // palette
    }
    if (type == "PLTE") {
      for (std::size_t c = 0; c < 16; ++c) {
        EXPECT_EQ((Rgb{png[data + 3 * c], png[data + 3 * c + 1], png[data + 3 * c + 2]}), kPalette[c]);
      }
    }
    if (type == "IDAT")
      idat.insert(idat.end(), png.begin() + static_cast<long>(data), png.begin() + static_cast<long>(data + length));
    EXPECT_EQ(crc32(0, &png[chunk + 4], length + 4), BigEndian(png, data + length)) << type;
    chunk = data + length + 4;
  }
  const std::size_t row_bytes = 1 + (static_cast<std::size_t>(decoded.width) + 1) / 2;
  std::vector<std::uint8_t> raw(row_bytes * static_cast<std::size_t>(decoded.height));
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_size, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  for (int y = 0; y < decoded.height; ++y) {
    std::uint8_t* row = &raw[static_cast<std::size_t>(y) * row_bytes];
    const std::uint8_t filter = row[0];
    EXPECT_TRUE(filter == 0 || (filter == 2 && y > 0)) << "row " << y << " has filter " << int{filter};
    if (filter == 2) {  // up: each byte adds the one above
      for (std::size_t i = 1; i < row_bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - row_bytes]);
    }
    decoded.up_rows += filter == 2 ? 1 : 0;
    for (int x = 0; x < decoded.width; ++x) {
      const std::uint8_t byte = raw[static_cast<std::size_t>(y) * row_bytes + 1 + static_cast<std::size_t>(x) / 2];
      decoded.pixels.push_back(x % 2 == 0 ? byte >> 4 : byte & 15);
    }
  }
  return decoded;
}

// Applies the in-place edits among the escapes (a=f on the root frame, zlib-compressed
// RGB) to a decoded picture; the number of edits, or -1 when something else came.
int ApplyKittyEdits(const std::string& bytes, Decoded& picture) {
  int edits = 0;
  for (std::size_t at = bytes.find("\x1b_G"); at != std::string::npos; at = bytes.find("\x1b_G", at + 1)) {
    const std::size_t semicolon = bytes.find(';', at);
    const std::size_t end = bytes.find("\x1b\\", at);
    const std::string keys = bytes.substr(at + 3, semicolon - at - 3);
    if (!keys.starts_with("a=f,r=1,i=1640350,") || keys.find("f=24,o=z,q=2,m=0") == std::string::npos) return -1;
    const auto number = [&keys](std::string_view key) { return std::atoi(keys.c_str() + keys.find(key) + key.size()); };
    const int x = number(",x="), y = number(",y="), width = number(",s="), height = number(",v=");
    const std::vector<std::uint8_t> data = Base64Decode(bytes.substr(semicolon + 1, end - semicolon - 1));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    uLongf size = rgb.size();
    EXPECT_EQ(uncompress(rgb.data(), &size, data.data(), data.size()), Z_OK);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const std::size_t from = static_cast<std::size_t>((row * width + column) * 3);
        const Rgb colour{rgb[from], rgb[from + 1], rgb[from + 2]};
        const auto index = std::find(kPalette.begin(), kPalette.end(), colour) - kPalette.begin();
        EXPECT_LT(index, 16);
        picture.pixels[static_cast<std::size_t>((y + row) * picture.width + x + column)] =
            static_cast<std::uint8_t>(index);
      }
    }
    ++edits;
  }
  return edits;
}

Decoded DecodeSixel(const std::string& bytes) {
  Decoded decoded;
  const std::size_t start = bytes.find("\x1bP");
  EXPECT_NE(start, std::string::npos);
  std::string sixel = bytes.substr(start);
  unsigned char* pixels = nullptr;
  unsigned char* palette = nullptr;
  int colours = 0;
  const SIXELSTATUS status =
      sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()), static_cast<int>(sixel.size()), &pixels,
                       &decoded.width, &decoded.height, &palette, &colours, nullptr);
  EXPECT_TRUE(SIXEL_SUCCEEDED(status));
  if (!SIXEL_SUCCEEDED(status)) return decoded;
  // Registers are percentages: each colour within rounding of the palette's.
  std::vector<bool> checked(16, false);
  for (int i = 0; i < decoded.width * decoded.height; ++i) {
    const std::uint8_t index = pixels[i];
    decoded.pixels.push_back(index);
    if (index < 16 && !checked[index]) {
      checked[index] = true;
      for (int k = 0; k < 3; ++k) {
        const int level = k == 0 ? kPalette[index].r : k == 1 ? kPalette[index].g : kPalette[index].b;
        EXPECT_NEAR(palette[index * 3 + k], level, 2) << "colour " << int(index);
      }
    }
  }
  free(pixels);
  free(palette);
  return decoded;
}

void ExpectSamePixels(const Decoded& decoded, const std::vector<std::uint8_t>& expected, int width, int height) {
  ASSERT_EQ(decoded.width, width);
  ASSERT_EQ(decoded.height, height);
  ASSERT_EQ(decoded.pixels.size(), expected.size());
  int wrong = 0;
  for (std::size_t i = 0; i < expected.size() && wrong < 5; ++i) {
    if (decoded.pixels[i] != expected[i]) {
      ++wrong;
      ADD_FAILURE() << "pixel (" << i % static_cast<std::size_t>(width) << ", " << i / static_cast<std::size_t>(width)
                    << "): " << int(decoded.pixels[i]) << " instead of " << int(expected[i]);
    }
  }
}

struct SizeCase {
  const char* what;
  int width;
  int height;
  int stars;  // 0: the star page; else that many random pixels
};

const SizeCase kSizes[] = {
    {"whole-number scale 1", 640, 480, 0},           {"whole-number scale 2", 1280, 960, 0},
    {"enlarged by no whole number", 1000, 750, 0},   {"scaled down", 320, 240, 0},
    {"scaled down far, odd size", 203, 151, 0},      {"narrower, enlarged down", 601, 451, 0},
    {"many pixels, several chunks", 640, 480, 6000}, {"all black", 640, 480, -1},
};

Page PageFor(const SizeCase& size) {
  if (size.stars > 0) return NoisyPage(size.stars);
  if (size.stars < 0) return Page{};
  return StarPage();
}

TEST(PixelEncoders, KittyImagesDecodeToThePagePixelByPixel) {
  for (const SizeCase& size : kSizes) {
    SCOPED_TRACE(size.what);
    const Page page = PageFor(size);
    std::string out;
    KittyScratch scratch;
    AppendKittyImage(out, page.Lit(), MakePictureScale(size.width, size.height, ScaleEdges::Nearest),
                     PicturePlace{2, 5, 3, 4}, scratch);
    EXPECT_TRUE(out.starts_with("\x1b[3;6H"));
    const Decoded decoded = DecodeKitty(out);
    EXPECT_NE(decoded.first_keys.find("a=T,f=100,i=1640350,p=1,q=2,C=1,X=3,Y=4"), std::string::npos)
        << decoded.first_keys;
    ExpectSamePixels(decoded, Expected(page, size.width, size.height), size.width, size.height);
    // An enlarged picture's rows that repeat a lit row above are filtered as up.
    if (size.height > kScreenHeight && size.stars >= 0) {
      EXPECT_GT(decoded.up_rows, 0);
    }
  }
}

TEST(PixelEncoders, SixelImagesDecodeToThePagePixelByPixel) {
  for (const SizeCase& size : kSizes) {
    SCOPED_TRACE(size.what);
    const Page page = PageFor(size);
    std::string out;
    AppendSixelImage(out, Scaled(page, size.width, size.height), size.width, size.height, 1, 9);
    EXPECT_TRUE(out.starts_with("\x1b[2;10H\x1bP"));
    EXPECT_TRUE(out.ends_with("\x1b\\"));
    ExpectSamePixels(DecodeSixel(out), Expected(page, size.width, size.height), size.width, size.height);
  }
}

// Where every target pixel is one picture pixel (enlarged), the image made
// straight from the lit picture pixels is byte for byte the one made from
// the target pixels: stars, a dense page whose columns hold several colours
// in a band, stars on rows that two bands share, and every edge.
TEST(PixelEncoders, SixelFromLitPixelsIsTheImageFromTargetPixels) {
  const SizeCase cases[] = {
      {"whole-number scale 1", 640, 480, 0}, {"whole-number scale 2", 1280, 960, 0},
      {"by no whole number", 1000, 750, 0},  {"narrower, enlarged down", 640, 451, 0},
      {"dense, scale 2", 1280, 960, 20000},  {"dense, by no whole number", 1000, 750, 6000},
      {"all black", 1280, 960, -1},          {"wide", 1920, 1050, 3000},
  };
  for (const SizeCase& size : cases) {
    SCOPED_TRACE(size.what);
    const Page page = PageFor(size);
    const PictureScale scale = MakePictureScale(size.width, size.height, ScaleEdges::Nearest);
    ASSERT_TRUE(SixelTakesLitPixels(scale));
    std::string from_targets;
    AppendSixelImage(from_targets, Scaled(page, size.width, size.height), size.width, size.height, 1, 9);
    std::string from_lit;
    AppendSixelImage(from_lit, page.Lit(), scale, 1, 9);
    EXPECT_EQ(from_lit, from_targets);
  }
  EXPECT_FALSE(SixelTakesLitPixels(MakePictureScale(320, 240, ScaleEdges::Nearest)));
  EXPECT_FALSE(SixelTakesLitPixels(MakePictureScale(1000, 750, ScaleEdges::Blend)));
}

// Frames of the graphics page shown through the kitty encoder, on a terminal
// that edits images in place: 1280x960 pixels in cells of 9x20. The stage
// hands out the whole picture, or a star field's lit pixels and changed runs.
struct KittyFrames {
  explicit KittyFrames(PictureParts parts = PictureParts::Whole) : parts(parts) { SetGraphicsPages(adapter, 0, 0); }
  void Frame(const std::function<void(Adapter&)>& draw) {
    draw(adapter);
    if (parts_as_the_device_asks) {
      parts = encoder.MayEditNext() ? PictureParts::LitPixelsAndRuns : PictureParts::LitPixels;
    }
    const ShownPicture& shown = stage.Prepare(adapter, parts);
    lit.clear();
    CollectLitPixels(shown, lit);
    out.clear();
    encoder.Encode(shown, lit, area, GraphicsStyle::Kitty, true, true, out);
  }
  PictureParts parts;
  bool parts_as_the_device_asks = false;  // the changed runs only for frames that may make edits
  Adapter adapter;
  PictureStage stage;
  PictureEncoder encoder;
  PixelArea area{{200, 60, 1800, 1200}};
  std::string out;
  std::vector<std::uint32_t> lit;
};

// Stars, every `movers`th a row or two further down each step.
void DrawStars(Adapter& a, int step, int movers) {
  FillRect(a, 0, 0, 639, 349, 0);
  for (int i = 1; i < 100; ++i)
    SetPixel(a, i * 61 % 640, (i * 37 + (i % movers == 0 ? step * (1 + i % 2) : 0)) % 350, 7 + i % 9);
}

// A star field's frames after the first: only the areas that changed go, and
// the picture they leave is the frame's, pixel by pixel; a frame mostly new
// goes whole, as it costs fewer bytes.
TEST(PixelEncoders, KittyEditsLeaveEachFrameAsAWholePictureWould) {
  for (const PictureParts parts : {PictureParts::Whole, PictureParts::LitPixelsAndRuns}) {
    SCOPED_TRACE(parts == PictureParts::Whole ? "from the picture" : "from the lit pixels");
    KittyFrames frames(parts);
    frames.Frame([](Adapter& a) { DrawStars(a, 0, 10); });
    Decoded shown = DecodeKitty(frames.out);
    for (int step = 1; step <= 3; ++step) {
      frames.Frame([step](Adapter& a) { DrawStars(a, step, 10); });
      const int edits = ApplyKittyEdits(frames.out, shown);
      ASSERT_GT(edits, 0) << "step " << step << ": " << frames.out.substr(0, 60);
      Page page;
      page.pixels.assign(ShownPage(frames.adapter).begin(), ShownPage(frames.adapter).end());
      ExpectSamePixels(shown, Expected(page, 1280, 960), 1280, 960);
    }
    frames.Frame([](Adapter& a) { FillRect(a, 0, 0, 639, 349, 9); });  // all new: one whole picture
    EXPECT_EQ(ApplyKittyEdits(frames.out, shown), -1);
    EXPECT_TRUE(frames.out.starts_with("\x1b["));
  }
}

// While edits take more bytes than the whole picture, whole pictures go
// without edits being made for a while, a longer while each time they lose;
// once the picture changes little again, edits come back, and within a
// second or so however long they lost.
TEST(PixelEncoders, KittyEditsComeBackOnceLittleChangesAgain) {
  KittyFrames frames;
  frames.Frame([](Adapter& a) { DrawStars(a, 0, 1); });
  for (int step = 1; step <= 200; ++step) {  // every star moves: many edits, each near the bytes of a star whole
    frames.Frame([step](Adapter& a) { DrawStars(a, step, 1); });
    ASSERT_EQ(frames.out.find("a=f,"), std::string::npos) << "step " << step;
  }
  int whole_before_edits = 0;
  for (int step = 201; frames.out.find("a=f,") == std::string::npos && whole_before_edits <= 40; ++step) {
    frames.Frame([step](Adapter& a) { DrawStars(a, step, 50); });
    whole_before_edits += frames.out.find("a=f,") == std::string::npos ? 1 : 0;
  }
  EXPECT_GT(whole_before_edits, 3);  // the wait had grown
  EXPECT_LE(whole_before_edits, 32);
}

// The stage makes the changed runs only for the frames the encoder may edit
// on, as the terminal device asks for them: through edits losing, whole
// pictures meanwhile and edits coming back, each frame leaves the picture
// the frame's page shows.
TEST(PixelEncoders, KittyFramesShowEachPageWhenRunsComeOnlyForFramesThatMayEdit) {
  KittyFrames frames;
  frames.parts_as_the_device_asks = true;
  Decoded shown;
  int edited = 0;
  int whole = 0;
  int without_runs = 0;
  for (int step = 0; step < 120; ++step) {
    without_runs += frames.encoder.MayEditNext() ? 0 : 1;
    const int movers = step < 60 ? 1 : 50;  // every star moves, then few do
    frames.Frame([step, movers](Adapter& a) { DrawStars(a, step, movers); });
    const int edits = frames.out.empty() ? 0 : ApplyKittyEdits(frames.out, shown);  // nothing: no change
    if (edits < 0) {
      shown = DecodeKitty(frames.out);
      ++whole;
    } else if (edits > 0) {
      ++edited;
    }
    Page page;
    page.pixels.assign(ShownPage(frames.adapter).begin(), ShownPage(frames.adapter).end());
    ASSERT_NO_FATAL_FAILURE(ExpectSamePixels(shown, Expected(page, 1280, 960), 1280, 960)) << "step " << step;
  }
  EXPECT_GT(without_runs, 20);
  EXPECT_GT(whole, 20);
  EXPECT_GT(edited, 20);
}

TEST(PixelEncoders, ScaledDownEverySingleStarSurvives) {
  const Page page = StarPage();
  for (const auto& [width, height] : {std::pair(320, 240), std::pair(160, 120), std::pair(97, 73)}) {
    const std::vector<std::uint8_t> shown = Expected(page, width, height);
    std::string out;
    KittyScratch scratch;
    AppendKittyImage(out, page.Lit(), MakePictureScale(width, height, ScaleEdges::Nearest), PicturePlace{}, scratch);
    const Decoded decoded = DecodeKitty(out);
    for (const std::uint32_t pixel : page.Lit()) {
      const int source_x = static_cast<int>((pixel >> 4) & 0xFFFF);
      const int source_y = static_cast<int>(pixel >> 20);
      bool shown_somewhere = false;  // lit, at least as bright, where a target pixel covers it
      for (int y = 0; y < height; ++y) {
        const auto [y0, y1] = SourceSpanOf(y, height, kScreenHeight);
        for (int x = 0; x < width && source_y >= y0 && source_y < y1; ++x) {
          const auto [x0, x1] = SourceSpanOf(x, width, kScreenWidth);
          const std::uint8_t colour = decoded.pixels[static_cast<std::size_t>(y * width + x)];
          if (source_x >= x0 && source_x < x1 && colour != 0 &&
              !Brighter(static_cast<std::uint8_t>(pixel & 15), colour))
            shown_somewhere = true;
        }
      }
      EXPECT_TRUE(shown_somewhere) << "the star at " << source_x << ", " << source_y << " at " << width << "x"
                                   << height;
    }
    EXPECT_EQ(decoded.pixels, shown);
  }
}

}  // namespace
}  // namespace console
