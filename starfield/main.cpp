/*
 * Turns the command line into one run of the program and its exit status. The arguments are read
 * first, then help and version are answered, and only after that is a device made, so neither
 * needs a display or a usable terminal. The Console built on that device goes to the full show or
 * to the star field alone. Status 0 is a normal end, 1 a failure and 2 a usage error.
 */
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/device_factory.h"
#include "console/failure.h"
#include "starfield/driver.h"
#include "starfield/options.h"

using console::Console;

namespace {

// The options named here are matched one by one in ReadArgument, so a change to either has to be
// made in both.
constexpr const char* kHelp =
    "velmorandistrel: three layers of falling stars, between two notice screens.\n"
    "\n"
    "usage: velmorandistrel [option...]\n"
    "\n"
    "  --window         show the program in a full-screen window (Alt+Enter: window\n"
    "                   or full screen; closing the window ends the program)\n"
    "  --terminal       show the program in this terminal\n"
    "  --graphics=MODE  how the terminal shows the star field: auto (the default),\n"
    "                   kitty or sixel (pixels), braille, blocks or ascii (characters);\n"
    "                   implies --terminal\n"
    "  --screensaver    the star field alone, until a key (or, in the window, the\n"
    "                   mouse); combines with the options above\n"
    "  --root           as an XScreenSaver hack: the star field in the root window\n"
    "                   (or the window XSCREENSAVER_WINDOW names)\n"
    "  --window-id ID   as an XScreenSaver hack: the star field in window ID\n"
    "  -h, --help       print this help and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "With no option the program opens the window when a display is available\n"
    "and the window starts, otherwise it uses this terminal. In a terminal it\n"
    "shows pixels where the terminal has the kitty graphics protocol or sixel,\n"
    "otherwise braille, or half blocks on the Linux console and in rxvt-unicode.\n"
    "When XSCREENSAVER_WINDOW names a window it runs as a hack in that window.\n"
    "-root and -window-id are taken with one dash too.\n"
    "\n"
    "Any key moves the show on; a key during the star field ends it.\n";

// A usage error in the shape people know: what is wrong, then where help is.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "velmorandistrel: %s\nTry 'velmorandistrel --help' for more information.\n", what.c_str());
  return 2;
}

// The test is whether a hack window is set, not whether it is nonzero: --root may leave 0 there,
// and that still has to reach MakeHackDevice.
std::unique_ptr<console::Device> MakeChosenDevice(const Options& options, const console::DisplayEnvironment& displays) {
  if (options.hack_window) return console::MakeHackDevice(*options.hack_window, displays);
  return console::MakeDevice(options.device, options.graphics, displays);
}

}  // namespace

int main(int argc, char** argv) {
  const console::DisplayEnvironment displays = console::DisplayEnvironment::FromProcess();
  // Skips the program's name. With argc 0 the min keeps the start from passing the end, which
  // gives an empty list. The views point into argv, which lasts as long as main.
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  const CommandLine command_line = ReadCommandLine(arguments, displays.screensaver_window);
  if (!command_line.error.empty()) return UsageError(command_line.error);
  const Options& options = command_line.options;
  if (options.action == Options::Action::Help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.action == Options::Action::Version) {
    // The two strings are joined at compile time, so the macro must expand to a string literal.
    std::puts("velmorandistrel " VELMORANDISTREL_VERSION);
    return 0;
  }

  std::unique_ptr<console::Device> device;
  try {
    device = MakeChosenDevice(options, displays);
  } catch (const console::UsageFailure& failure) {
    // Some choices prove unusable only when the device is made; they end like a bad option, with
    // the help hint and status 2.
    return UsageError(failure.what());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmorandistrel: %s\n", failure.what());
    return 1;
  }
  // The device is declared before the Console that works on it, so it is destroyed after it and
  // can still be asked for its closing note once the run is over.
  Console screen(*device);
  const bool star_field_alone = options.screensaver || options.hack_window.has_value();
  const Ending ending = star_field_alone ? RunScreensaver(screen) : RunProgram(screen);
  // A failure ending has one line to say: what failed.
  const std::string note = ending.status == 0 ? device->ClosingNote() : ending.failure;
  if (!note.empty()) std::fprintf(stderr, "velmorandistrel: %s\n", note.c_str());
  return ending.status;
}
