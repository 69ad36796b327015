#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace console {

// The Unicode character that shows a code-page-437 glyph. Code 0 and 255 show as a space.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code-page-437 code of a Unicode character, when the code page has one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t character);

}  // namespace console
