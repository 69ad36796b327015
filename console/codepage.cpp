/*
 * Converts between code-page-437 codes and Unicode through one table, whose index is the code.
 * Going to Unicode is a plain lookup; coming back returns printable ASCII as it is and otherwise
 * searches the same table, so both directions rest on the order of its entries. Codes 1 to 254
 * survive the round trip, while 0 and 255 come back as 32, the ordinary space.
 */
#include "console/codepage.h"

#include <algorithm>
#include <array>

namespace console {
namespace {

// Code page 437 as shown on the PC screen: the control codes have glyphs too.
constexpr std::array<char16_t, 256> kCp437 = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022', u'\u25D8', u'\u25CB',
    u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C', u'\u25BA', u'\u25C4', u'\u2195', u'\u203C',
    u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8', u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194',
    u'\u25B2', u'\u25BC', u' ',      u'!',      u'"',      u'#',      u'$',      u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',      u'0',      u'1',
    u'2',      u'3',      u'4',      u'5',      u'6',      u'7',      u'8',      u'9',      u':',      u';',
    u'<',      u'=',      u'>',      u'?',      u'@',      u'A',      u'B',      u'C',      u'D',      u'E',
    u'F',      u'G',      u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',      u'X',      u'Y',
    u'Z',      u'[',      u'\\',     u']',      u'^',      u'_',      u'`',      u'a',      u'b',      u'c',
    u'd',      u'e',      u'f',      u'g',      u'h',      u'i',      u'j',      u'k',      u'l',      u'm',
    u'n',      u'o',      u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'{',      u'|',      u'}',      u'~',      u'\u2302', u'\u00C7', u'\u00FC',
    u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7', u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF',
    u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5', u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2',
    u'\u00FB', u'\u00F9', u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA', u'\u00BF', u'\u2310',
    u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB', u'\u2591', u'\u2592', u'\u2593', u'\u2502',
    u'\u2524', u'\u2561', u'\u2562', u'\u2556', u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C',
    u'\u255B', u'\u2510', u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567', u'\u2568', u'\u2564',
    u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B', u'\u256A', u'\u2518', u'\u250C', u'\u2588',
    u'\u2584', u'\u258C', u'\u2590', u'\u2580', u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3',
    u'\u00B5', u'\u03C4', u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248', u'\u00B0', u'\u2219',
    u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u' ',
};

}  // namespace

// A byte cannot index past the 256 entries, so no range check is needed. Each entry is a single
// UTF-16 unit and widens to the same code point.
char32_t Cp437ToUnicode(std::uint8_t code) { return kCp437[code]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  // The table holds ASCII at its own positions here, so the search can be skipped. 0x7F is left
  // out because code 127 shows U+2302, not the delete character.
  if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
  if (character == u' ') return 0x20;
  // Leaving out both ends keeps the blanks at 0 and 255 from being given as answers. Control
  // characters are not found either: a line feed (10) gives nothing, although code 10 has the
  // glyph U+25D9.
  const auto* found = std::find(kCp437.begin() + 1, kCp437.end() - 1, static_cast<char16_t>(character));
  // The cast above drops the high bits, so U+12588 would match U+2588; the range check turns such
  // characters away even when the search found something.
  if (character > 0xFFFF || found == kCp437.end() - 1) return std::nullopt;
  // The distance from the true start, not from where the search began, is the code: U+2588 gives
  // 219.
  return static_cast<std::uint8_t>(found - kCp437.begin());
}

}  // namespace console
