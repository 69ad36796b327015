/*
 * Checks the two steps from a named key to the text a program reads: PcKeyFor turns the name into
 * an extended key, and KeyText turns that, or a plain character, into bytes.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

// The one table of PC scan codes that every device names its keys through.
TEST(PcKeyForTest, EveryNamedKeyGivesItsPcScanCode) {
  struct Case {
    NamedKey key;
    // An int, so that the trace prints a number; a std::uint8_t would print as a character.
    int scan;
  };
  // The codes jump from 68 at F10 to 133 at F11, so they can't be counted on from F1.
  const Case cases[] = {
      {NamedKey::Up, 72},     {NamedKey::Down, 80},   {NamedKey::Left, 75},   {NamedKey::Right, 77},
      {NamedKey::Home, 71},   {NamedKey::End, 79},    {NamedKey::PageUp, 73}, {NamedKey::PageDown, 81},
      {NamedKey::Insert, 82}, {NamedKey::Delete, 83}, {NamedKey::F1, 59},     {NamedKey::F2, 60},
      {NamedKey::F3, 61},     {NamedKey::F4, 62},     {NamedKey::F5, 63},     {NamedKey::F6, 64},
      {NamedKey::F7, 65},     {NamedKey::F8, 66},     {NamedKey::F9, 67},     {NamedKey::F10, 68},
      {NamedKey::F11, 133},   {NamedKey::F12, 134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    EXPECT_EQ(PcKeyFor(c.key), ExtendedKey(static_cast<std::uint8_t>(c.scan)));
  }
}

TEST(KeyTextTest, AnExtendedKeyIsAZeroThenItsScanCode) {
  // The length 2 is needed: without it the string would end at the leading zero and be empty. Up
  // is 72, which is 0x48.
  EXPECT_EQ(KeyText(PcKeyFor(NamedKey::Up)), std::string("\0\x48", 2));
  EXPECT_EQ(KeyText(PcKeyFor(NamedKey::F12)), std::string("\0\x86", 2));
}

TEST(KeyTextTest, AnOrdinaryKeyIsItsOneCharacter) {
  EXPECT_EQ(KeyText(CharacterKey('a')), "a");
  EXPECT_EQ(KeyText(CharacterKey(kCtrlC)), "\x03");
  EXPECT_EQ(KeyText(CharacterKey(kEscape)), "\x1b");
  EXPECT_EQ(KeyText(CharacterKey(0xDB)), "\xdb");  // a code-page-437 block stays one byte
}

}  // namespace
}  // namespace console
