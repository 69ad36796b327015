#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace console {

// The Unicode character that shows a code-page-437 glyph. Code 0 and 255 show as a space.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code-page-437 code of a Unicode character, when the code page has one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// The length of a character's UTF-8 form.
constexpr int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Puts the UTF-8 form of a character where `to` points, which has room for
// four bytes; returns the bytes put.
inline std::size_t PutUtf8(char32_t c, char* to) {
  if (c < 0x80) {
    to[0] = static_cast<char>(c);
    return 1;
  }
  std::size_t length = 0;
  if (c < 0x800) {
    to[length++] = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    to[length++] = static_cast<char>(0xE0 | (c >> 12));
    to[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    to[length++] = static_cast<char>(0xF0 | (c >> 18));
    to[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    to[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  to[length++] = static_cast<char>(0x80 | (c & 0x3F));
  return length;
}

// Appends the UTF-8 form of a character, in one append (the terminal writes
// one for every cell it changes).
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  char bytes[4];
  out.append(bytes, PutUtf8(c, bytes));
}

}  // namespace console
