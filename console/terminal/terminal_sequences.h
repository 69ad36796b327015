#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// The few sequences more than one part of the terminal device writes.

// Synchronized output (mode 2026): the terminal holds its screen from the
// begin to the end, so a frame never shows half drawn.
inline constexpr std::string_view kSyncBegin = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";

// Appends a number that is not negative, in decimal.
inline void AppendDecimal(std::string& out, int value) {
  char digits[12];
  char* start = digits + sizeof digits;
  do {
    *--start = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  out.append(start, static_cast<std::size_t>(digits + sizeof digits - start));
}

// The one image the program shows through the kitty graphics protocol; each
// frame replaces it in place, so no images pile up in the terminal's memory.
inline constexpr int kKittyImageId = 1640350;

namespace sequences_detail {

constexpr std::size_t DecimalLength(int value) { return value < 10 ? 1 : 1 + DecimalLength(value / 10); }

constexpr std::string_view kDeleteHead = "\x1b_Ga=d,d=I,i=";
constexpr std::string_view kDeleteTail = ",q=2\x1b\\";
constexpr std::size_t kDeleteLength = kDeleteHead.size() + DecimalLength(kKittyImageId) + kDeleteTail.size();

constexpr std::array<char, kDeleteLength> DeleteImage() {
  std::array<char, kDeleteLength> command{};
  std::size_t at = 0;
  for (const char c : kDeleteHead) command[at++] = c;
  at += DecimalLength(kKittyImageId);
  for (int value = kKittyImageId, digit = static_cast<int>(at) - 1; value > 0; value /= 10) {
    command[static_cast<std::size_t>(digit--)] = static_cast<char>('0' + value % 10);
  }
  for (const char c : kDeleteTail) command[at++] = c;
  return command;
}

inline constexpr std::array<char, kDeleteLength> kDeleteImage = DeleteImage();

}  // namespace sequences_detail

// Deletes that image and frees its data in the terminal, with no answer (q=2).
inline constexpr std::string_view kKittyDeleteImage{sequences_detail::kDeleteImage.data(),
                                                    sequences_detail::kDeleteImage.size()};

}  // namespace console
