#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "console/codepage.h"

namespace console {

// Appends a frame's bytes to a string through a small buffer of its own. A
// frame is hundreds of pieces of a few bytes each (a cursor move, a colour, a
// glyph, a sixel run); a string append per piece costs a call and its checks
// every time. The pieces go to the string when the buffer fills, on Flush and
// when the writer ends: nothing else may append to the string meanwhile.
class FrameWriter {
 public:
  explicit FrameWriter(std::string& out) : out_(out) {}
  ~FrameWriter() { Flush(); }
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  void Add(char c) {
    MakeRoom(1);
    buffer_[length_++] = c;
  }
  void Add(std::string_view text) {
    if (text.size() > buffer_.size()) {
      Flush();
      out_.append(text);
      return;
    }
    MakeRoom(text.size());
    std::memcpy(buffer_.data() + length_, text.data(), text.size());
    length_ += text.size();
  }
  void AddRepeated(char c, std::size_t count) {
    while (count > 0) {
      MakeRoom(1);
      const std::size_t run = std::min(count, buffer_.size() - length_);
      for (std::size_t i = 0; i < run; ++i) buffer_[length_ + i] = c;  // a few, mostly: no call to memset
      length_ += run;
      count -= run;
    }
  }
  // A number that is not negative, in decimal.
  void AddDecimal(int value) {
    MakeRoom(kMostDigits);
    length_ = static_cast<std::size_t>(std::to_chars(At(), At() + kMostDigits, value).ptr - buffer_.data());
  }
  // Room for `count` bytes, written through the pointer returned; Wrote
  // takes where they end. For pieces made of several parts at once.
  char* Reserve(std::size_t count) {
    MakeRoom(count);
    return At();
  }
  void Wrote(const char* end) { length_ = static_cast<std::size_t>(end - buffer_.data()); }
  static constexpr std::size_t kMostDigits = 10;  // of an int that is not negative

  void AddUtf8(char32_t c) {
    MakeRoom(4);
    length_ += PutUtf8(c, At());
  }
  void Flush() {
    out_.append(buffer_.data(), length_);
    length_ = 0;
  }

 private:
  char* At() { return buffer_.data() + length_; }
  void MakeRoom(std::size_t count) {
    if (buffer_.size() - length_ < count) Flush();
  }

  std::array<char, 1024> buffer_;  // a frame of a few dozen changed cells fits whole
  std::size_t length_ = 0;
  std::string& out_;
};

}  // namespace console
