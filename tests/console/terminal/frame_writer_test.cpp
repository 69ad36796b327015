#include "console/terminal/frame_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "console/terminal/terminal_sequences.h"

namespace console {
namespace {

// The writer against plain appends of the same pieces, with pieces that end
// just short of its buffer, on it and beyond it, so every way of flushing
// (a piece that does not fit, a run longer than the room, text longer than
// the buffer, the end) is crossed.
TEST(FrameWriter, WritesWhatPlainAppendsWriteWhereverTheBufferFills) {
  for (std::size_t lead = 1000; lead <= 1030; ++lead) {
    SCOPED_TRACE(lead);
    std::string written = "frame:";
    std::string expected = "frame:";
    {
      FrameWriter out(written);
      out.AddRepeated('-', lead);
      expected.append(lead, '-');
      out.AddDecimal(INT_MAX);
      AppendDecimal(expected, INT_MAX);
      out.AddUtf8(U'\u28FF');
      expected += "\u28FF";
      out.AddUtf8(U'\U0001F600');
      expected += "\U0001F600";
      out.Add("\x1b[12;34H");
      expected += "\x1b[12;34H";
      out.AddRepeated('~', 3000);
      expected.append(3000, '~');
      const std::string long_text(1500, 'x');
      out.Add(long_text);
      expected += long_text;
      out.Add('!');
      expected += '!';
      out.AddDecimal(0);
      expected += '0';
    }
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace console
