/*
 * Checks how ReadCommandLine turns arguments and the screensaver's window text into either an
 * error message or a set of options. Two tables drive the tests: one holds command lines that must
 * fail, with their exact message, and the other holds command lines that must succeed, with the
 * options they give. Each row goes through Read into a fresh CommandLine, so rows share no state.
 * Failed checks print the row's arguments, because the loops alone would not tell which row it
 * was.
 */
#include "starfield/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using console::DeviceChoice;
using console::GraphicsChoice;

// The error table gives no window text and relies on the default; the other table passes its own
// in every row. The views point at string literals, which outlive the call.
CommandLine Read(const std::vector<std::string_view>& arguments, std::string_view screensaver_window = "") {
  return ReadCommandLine(arguments, screensaver_window);
}

// In a conflict the later argument is named first, spelled as it was typed: '-root' after '--root'
// is reported as '-root'. An earlier --help or --version does not hide an error that follows it. A
// graphics mode clashes with --window in either order, because it selects the terminal, as the
// next test shows.
TEST(ReadCommandLineTest, EachUsageErrorNamesTheArgumentThatIsWrongAndWhy) {
  struct Case {
    // Window ids are tried at both ends of their range: 0 and -5 are refused, and so is
    // 0x100000000, which is 4294967296, one more than 32 bits can hold.
    std::vector<std::string_view> arguments;
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {{"--windows"}, "unrecognized option '--windows'"},
      {{"-x"}, "unrecognized option '-x'"},
      {{"stars"}, "unexpected argument 'stars'"},
      {{"--window", "--terminal"}, "option '--terminal' conflicts with '--window'"},
      {{"--terminal", "--window"}, "option '--window' conflicts with '--terminal'"},
      {{"--window", "--window"}, "option '--window' given more than once"},
      {{"--screensaver", "--screensaver"}, "option '--screensaver' given more than once"},
      {{"--graphics=kitty", "--graphics=sixel"}, "option '--graphics' given more than once"},
      {{"--help", "--bogus"}, "unrecognized option '--bogus'"},
      {{"--version", "--window", "--terminal"}, "option '--terminal' conflicts with '--window'"},
      {{"--graphics=colour"}, "invalid graphics mode 'colour' in '--graphics=colour' "
                              "(auto, kitty, sixel, braille, blocks or ascii)"},
      {{"--graphics"}, "option '--graphics' needs a mode: --graphics=MODE"},
      {{"--window", "--graphics=kitty"}, "option '--graphics=kitty' conflicts with '--window'"},
      {{"--graphics=blocks", "--window"}, "option '--window' conflicts with '--graphics=blocks'"},
      {{"-window-id"}, "option '-window-id' needs a window id (decimal or 0x hexadecimal)"},
      {{"--window-id", "zz"}, "invalid window id 'zz' for '--window-id' (decimal or 0x hexadecimal, not 0)"},
      {{"--window-id", "0"}, "invalid window id '0' for '--window-id' (decimal or 0x hexadecimal, not 0)"},
      {{"--window-id", "-5"}, "invalid window id '-5' for '--window-id' (decimal or 0x hexadecimal, not 0)"},
      {{"--window-id", "0x100000000"}, "invalid window id '0x100000000' for '--window-id' "
                                        "(decimal or 0x hexadecimal, not 0)"},
      {{"--root", "--terminal"}, "option '--terminal' conflicts with '--root'"},
      {{"--window-id", "12", "--window"}, "option '--window' conflicts with '--window-id'"},
      {{"--graphics=ascii", "-root"}, "option '-root' conflicts with '--graphics=ascii'"},
      {{"--root", "-root"}, "option '-root' conflicts with '--root'"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string written;
    for (const std::string_view argument : c.arguments) written += std::string(argument) + " ";
    // Only the message is compared; what the options hold beside an error is left open.
    EXPECT_EQ(Read(c.arguments).error, c.error) << "for " << written;
  }
}

// The device is still recorded when the action is Help, as in '--window --help'.
TEST(ReadCommandLineTest, RightCommandLinesGiveTheirOptions) {
  struct Case {
    std::vector<std::string_view> arguments;
    // Kept as text because reading it is part of the test: '-root' takes its window from it, an id
    // on the command line overrides it, and text that is no window id gives no window and no
    // error.
    std::string_view screensaver_window;
    Options::Action action;
    DeviceChoice device;
    GraphicsChoice graphics;
    bool screensaver;
    // Empty means no window was asked for, while a plain '--root' gives 0, so the two must stay
    // distinct. '0x2a' gives 2 * 16 + 10 = 42.
    std::optional<std::uint64_t> hack_window;
  };
  constexpr auto kRun = Options::Action::Run;
  constexpr auto kAuto = GraphicsChoice::Automatic;
  // clang-format off
  const Case cases[] = {
      {{}, "", kRun, DeviceChoice::Automatic, kAuto, false, std::nullopt},
      {{"--window", "--screensaver"}, "", kRun, DeviceChoice::Window, kAuto, true, std::nullopt},
      {{"--graphics=blocks"}, "", kRun, DeviceChoice::Terminal, GraphicsChoice::Blocks, false, std::nullopt},
      {{"--terminal", "--graphics=sixel"}, "", kRun, DeviceChoice::Terminal, GraphicsChoice::Sixel, false, std::nullopt},
      {{"-h"}, "", Options::Action::Help, DeviceChoice::Automatic, kAuto, false, std::nullopt},
      {{"--window", "--help"}, "", Options::Action::Help, DeviceChoice::Window, kAuto, false, std::nullopt},
      {{"-V"}, "", Options::Action::Version, DeviceChoice::Automatic, kAuto, false, std::nullopt},
      {{"--help", "--version"}, "", Options::Action::Help, DeviceChoice::Automatic, kAuto, false, std::nullopt},
      {{"--root"}, "", kRun, DeviceChoice::Automatic, kAuto, false, 0},
      {{"-root"}, "0x600001", kRun, DeviceChoice::Automatic, kAuto, false, 0x600001},
      {{"-window-id", "0x2a"}, "0x600001", kRun, DeviceChoice::Automatic, kAuto, false, 42},
      {{"--window-id", "77", "--screensaver"}, "", kRun, DeviceChoice::Automatic, kAuto, true, 77},
      // Started by the daemon: its window, unless a device was chosen.
      {{}, "0x600001", kRun, DeviceChoice::Automatic, kAuto, false, 0x600001},
      {{"--terminal"}, "0x600001", kRun, DeviceChoice::Terminal, kAuto, false, std::nullopt},
      {{}, "not a window", kRun, DeviceChoice::Automatic, kAuto, false, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    const CommandLine read = Read(c.arguments, c.screensaver_window);
    std::string written;
    for (const std::string_view argument : c.arguments) written += std::string(argument) + " ";
    // An unexpected error ends the whole test here, since the options beside it would say nothing.
    // The checks below carry on after a failure and so report each field that differs.
    ASSERT_EQ(read.error, "") << "for " << written;
    EXPECT_EQ(read.options.action, c.action) << "for " << written;
    EXPECT_EQ(read.options.device, c.device) << "for " << written;
    EXPECT_EQ(read.options.graphics, c.graphics) << "for " << written;
    EXPECT_EQ(read.options.screensaver, c.screensaver) << "for " << written;
    EXPECT_EQ(read.options.hack_window, c.hack_window) << "for " << written;
  }
}

}  // namespace
