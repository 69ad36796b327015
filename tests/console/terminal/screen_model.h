/*
 * Turns terminal output into a grid of cells. Feed gives escape sequences to Escape, which moves
 * the cursor, erases, or passes colours on to Sgr; other printable bytes are decoded as UTF-8 and
 * stored by Put in the colours then set. Cursor and colours last from one Feed to the next, so a
 * frame may come in pieces, but a sequence or character cut in two between calls is refused. What
 * was done before a refusal stays done.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// A small terminal that understands what the renderer writes (cursor moves,
// colours, erase, UTF-8 text, no autowrap) and keeps the screen it shows, so
// tests can check what a person would see rather than which bytes were sent.
class ScreenModel {
 public:
  struct Cell {
    char32_t glyph = U' ';
    std::string foreground;  // the SGR parameters that set it, e.g. "38;5;231"; empty: default
    std::string background;
    bool bold = false;
  };

  ScreenModel(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  // Reads terminal output; returns false (and stops) at anything it does not understand.
  bool Feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1b) {
        if (!Escape(bytes, i)) return false;
        continue;
      }
      ++i;
      if (byte == '\r') {
        column_ = 0;
      } else if (byte == '\n') {
        if (row_ + 1 >= rows_) return false;  // would scroll the screen
        // A line feed moves down and keeps the column; getting to the start of the line takes a
        // '\r' as well.
        ++row_;
      } else if (byte < 0x20 || byte == 0x7f) {
        return false;
      } else {
        char32_t glyph = byte;
        int more = 0;
        // The lead byte gives the number of bytes to follow and the top bits; each following byte
        // adds six. For U+28FF, E2 A3 BF: 2, then 2 << 6 | 0x23 = 0xA3, then 0xA3 << 6 | 0x3F =
        // 0x28FF.
        if (byte >= 0xf0) {
          glyph = byte & 0x07U;
          more = 3;
        } else if (byte >= 0xe0) {
          glyph = byte & 0x0fU;
          more = 2;
        } else if (byte >= 0xc0) {
          glyph = byte & 0x1fU;
          more = 1;
        }
        for (; more > 0; --more) {
          if (i >= bytes.size()) return false;
          glyph = (glyph << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3fU);
        }
        Put(glyph);
      }
    }
    return true;
  }

  const Cell& At(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int clears() const { return clears_; }
  bool synchronized() const { return synchronized_; }

 private:
  // Expects i on the Esc and, on success, leaves it just past the final byte, where Feed goes on.
  bool Escape(const std::string& bytes, std::size_t& i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return false;
    i += 2;
    std::string parameters;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x30 &&
           static_cast<unsigned char>(bytes[i]) <= 0x3f) {
      parameters += bytes[i++];
    }
    if (i >= bytes.size()) return false;
    const char final_byte = bytes[i++];
    if (!parameters.empty() && parameters[0] == '?') {
      if (parameters == "?2026" && (final_byte == 'h' || final_byte == 'l')) {
        synchronized_ = final_byte == 'h';
        return true;
      }
      return false;
    }
    const std::vector<int> numbers = Numbers(parameters);
    // A number left out or 0 takes the fallback: in ESC[;5H the numbers are 0 and 5, so the cursor
    // goes to row_ 0, column_ 4. As the result is at least 1 here, each move need only check the
    // edge it heads for.
    auto number = [&](std::size_t index, int fallback) {
      return index < numbers.size() && numbers[index] > 0 ? numbers[index] : fallback;
    };
    switch (final_byte) {
      // Moves off the screen would be clamped by a real terminal and hide a
      // wrong position, so the model refuses them.
      case 'H':
        row_ = number(0, 1) - 1;
        column_ = number(1, 1) - 1;
        return row_ < rows_ && column_ < columns_;
      case 'C': column_ += number(0, 1); return column_ < columns_;
      case 'D': column_ -= number(0, 1); return column_ >= 0;
      case 'G': column_ = number(0, 1) - 1; return column_ < columns_;
      case 'J':
        if (parameters != "2") return false;
        // Erasing paints with the colours set at that moment, so a background left on shows over
        // the whole screen; the cursor stays where it is.
        for (Cell& cell : cells_) cell = Cell{U' ', foreground_, background_, false};
        ++clears_;
        return true;
      case 'm': return Sgr(parameters);
      default: return false;
    }
  }

  static std::vector<int> Numbers(const std::string& parameters) {
    std::vector<int> numbers;
    if (parameters.empty()) return numbers;
    numbers.push_back(0);
    for (const char c : parameters) {
      if (c == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  bool Sgr(const std::string& parameters) {
    // ESC[m means the same as ESC[0m, a reset, but Numbers returns nothing for it.
    const std::vector<int> numbers = parameters.empty() ? std::vector<int>{0} : Numbers(parameters);
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      const int n = numbers[k];
      // Takes 38;5;n as three numbers or 38;2;r;g;b as five, keeps them as text and moves k to the
      // last one, since the loop's ++k steps on from there. Without that, the 5 in 38;5;231 would
      // be read as a code of its own and refused.
      auto extended = [&](std::string& target) {
        const std::size_t count = k + 1 < numbers.size() && numbers[k + 1] == 2 ? 5 : 3;
        if (k + count > numbers.size()) return false;
        target.clear();
        for (std::size_t j = 0; j < count; ++j) {
          if (j > 0) target += ';';
          target += std::to_string(numbers[k + j]);
        }
        k += count - 1;
        return true;
      };
      if (n == 0) {
        foreground_.clear();
        background_.clear();
        bold_ = false;
      } else if (n == 1) {
        bold_ = true;
      } else if (n == 22) {
        bold_ = false;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        foreground_ = std::to_string(n);
      } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
        background_ = std::to_string(n);
      } else if (n == 38) {
        if (!extended(foreground_)) return false;
      } else if (n == 48) {
        if (!extended(background_)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  void Put(char32_t glyph) {
    cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = Cell{glyph, foreground_, background_, bold_};
    if (column_ + 1 < columns_) ++column_;  // no autowrap: the last column is written over
  }

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  // Counted from 0, and inside the grid after each Feed that returned true.
  int row_ = 0;
  int column_ = 0;
  std::string foreground_;
  std::string background_;
  bool bold_ = false;
  int clears_ = 0;
  bool synchronized_ = false;
};
