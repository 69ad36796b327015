/*
 * Checks the mapping between code page 437 and Unicode in both directions, and the encoding of
 * characters as UTF-8.
 */
#include "console/codepage.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(Codepage, GlyphsUsedOnScreenMapToTheirUnicodeCharacters) {
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {'A', U'A'},      {186, U'\u2551'}, {187, U'\u2557'}, {188, U'\u255D'}, {200, U'\u255A'}, {201, U'\u2554'},
      {205, U'\u2550'}, {249, U'\u2219'}, {1, U'\u263A'},   {127, U'\u2302'}, {0, U' '},        {255, U' '},
  };
  for (auto [code, unicode] : cases) EXPECT_EQ(Cp437ToUnicode(code), unicode) << int(code);
}

TEST(Codepage, EveryGlyphRoundTripsExceptTheBlanks) {
  // Codes 0 and 255 are left out because both map to a space, which goes back to 32.
  for (int code = 1; code < 255; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u00E9'), 130);
  EXPECT_EQ(UnicodeToCp437(U'\u4E2D'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), std::nullopt);
}

TEST(Codepage, Utf8EncodesEveryLength) {
  std::string out;
  for (char32_t c : {U'A', U'\u00E9', U'\u2551', U'\U0001F600'}) AppendUtf8(out, c);
  // The four characters take one, two, three and four bytes, appended to one string.
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x91\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace console
