#pragma once

#include <array>
#include <string_view>

// The maker's lines on the notice screen and the intro card. Their positions
// are fixed, so their lengths are too: each is checked here.
namespace maker_lines {

inline constexpr std::string_view kByLine = "A free program";
inline constexpr std::string_view kCopyrightLine = "Free software under the MIT License; see LICENSE file.";

// The value of ContactText. The manual page is there wherever the program is
// installed, and in the sources beside a build; nothing is written after the
// command on its line, so it can be typed as shown.
inline constexpr std::string_view kContactText = "man velmorandistrel";
inline constexpr std::string_view kContactFirst = "More in its manual page:";
inline constexpr std::array<std::string_view, 3> kContactLast = {
    "Any key ends the show:",
    "letters, arrows, Esc or",
    "Ctrl+C, all work the same.",
};

inline constexpr std::array<std::string_view, 4> kAnnouncement = {
    "Three layers of stars float past",
    "you at three speeds, and now and",
    "then a bright dot drops from the",
    "top of the screen to its bottom.",
};

// The by-line sits at column 33 under a centred title, the copyright line
// spans columns 14 to 67 of the title panel.
static_assert(kByLine.size() == 14);
static_assert(kCopyrightLine.size() == 54);
// The contact panel's interior holds 27 characters from column 3.
static_assert(kContactFirst.size() <= 27);
static_assert(kContactText.size() <= 27);
static_assert([] {
  for (std::string_view line : kContactLast)
    if (line.size() > 27) return false;
  return true;
}());
// The announcement lines fill columns 47 to 78 of their panel.
static_assert([] {
  for (std::string_view line : kAnnouncement)
    if (line.size() != 32) return false;
  return true;
}());

}  // namespace maker_lines
