#pragma once

#include <optional>
#include <string_view>

#include "console/keys.h"

namespace console {

// The modifier state of a page's keyboard event, as bits.
inline constexpr unsigned kWebShift = 1;
inline constexpr unsigned kWebControl = 2;
inline constexpr unsigned kWebAlt = 4;
inline constexpr unsigned kWebMeta = 8;

// A key going down on the page, as the browser names it: `key` is the
// character it yields or the key's name (KeyboardEvent.key, UTF-8), `code` the
// key's place on the keyboard (KeyboardEvent.code). What it means to the
// program: a character or extended key as a PC keyboard gives them;
// ModifierDown for a key that gives neither (shift, lock keys, a dead key);
// nothing for Alt+Enter, which switches full screen, and for a held modifier's
// repeats.
std::optional<InputEvent> WebKeyDownEvent(std::string_view key, std::string_view code, unsigned modifiers, bool repeat);

// Alt+Enter switches the page between full screen and a window and is never a key.
bool IsWebFullScreenToggle(std::string_view key, unsigned modifiers);

// Whether the Alt held now has gone down with no other key: only its release
// tells that it was not the start of Alt+Enter.
struct WebAltTap {
  bool alone = false;
};

// A key going down or up on the page (the page reports only Alt's releases).
// An Alt going down gives nothing at once; an Alt pressed and released alone
// gives ModifierDown on its release; Alt with another key is no lone Alt.
// Every other key down is WebKeyDownEvent.
std::optional<InputEvent> TakeWebKey(WebAltTap& alt, bool down, std::string_view key, std::string_view code,
                                     unsigned modifiers, bool repeat);

}  // namespace console
