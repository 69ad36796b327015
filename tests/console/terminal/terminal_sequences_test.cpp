/*
 * Checks the bytes written to a terminal: whole numbers appended to a string, and the kitty
 * commands that send a picture and delete it. The two commands are tied together by the image id
 * read back from each.
 */
#include "console/terminal/terminal_sequences.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "console/terminal/terminal_kitty.h"

namespace console {
namespace {

TEST(TerminalSequences, DecimalsAreWrittenWhole) {
  const std::pair<int, const char*> cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {2026, "2026"}, {INT_MAX, "2147483647"}};
  for (const auto& [value, text] : cases) {
    // The "x" shows that the number goes after what the string already holds.
    std::string out = "x";
    AppendDecimal(out, value);
    EXPECT_EQ(out, std::string("x") + text);
  }
}

// The id a frame's image is sent under, read back from the bytes.
std::string ImageIdOf(const std::string& bytes) {
  const std::size_t at = bytes.find(",i=");
  if (at == std::string::npos) return {};
  // For ",i=12,q=2" at 0 the digits start at 3 and end before 5, so 5 - 3 = 2 characters are
  // taken.
  return bytes.substr(at + 3, bytes.find_first_not_of("0123456789", at + 3) - at - 3);
}

TEST(TerminalSequences, TheDeleteCommandNamesTheImageEveryFrameReplaces) {
  std::string frame;
  KittyScratch scratch;
  const std::uint32_t pixel = PackLitPixel(1, 1, 15);
  AppendKittyImage(frame, std::span<const std::uint32_t>(&pixel, 1), MakePictureScale(4, 3, ScaleEdges::Nearest),
                   PicturePlace{}, scratch);
  const std::string deleted(kKittyDeleteImage);
  // Two missing ids would compare equal as empty strings; this check rules that out.
  EXPECT_EQ(ImageIdOf(frame), std::to_string(kKittyImageId));
  EXPECT_EQ(ImageIdOf(deleted), ImageIdOf(frame));
  EXPECT_TRUE(deleted.starts_with("\x1b_Ga=d,d=I,"));
  EXPECT_TRUE(deleted.ends_with(",q=2\x1b\\"));
}

}  // namespace
}  // namespace console
