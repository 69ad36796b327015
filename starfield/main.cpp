#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "console/device_factory.h"
#include "console/failure.h"
#include "starfield/driver.h"

using console::Console;

namespace {

constexpr const char* kUsage =
    "usage: velmorandistrel [--window | --terminal] [--graphics=MODE] | -h | --help | -V | --version\n";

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
    "  -h, --help       print this help and exit\n"
    "  -V, --version    print the version and exit\n"
    "\n"
    "With no option the program opens the window when a display is available\n"
    "and the window starts, otherwise it uses this terminal. In a terminal it\n"
    "shows pixels where the terminal has the kitty graphics protocol or sixel,\n"
    "otherwise braille, or half blocks on the Linux console and in rxvt-unicode.\n"
    "\n"
    "Any key moves the show on; a key during the star field ends it.\n";

struct Options {
  console::DeviceChoice device = console::DeviceChoice::Automatic;
  console::GraphicsChoice graphics = console::GraphicsChoice::Automatic;
  bool graphics_given = false;
  bool device_given = false;
};

bool ParseGraphics(std::string_view mode, console::GraphicsChoice& graphics) {
  static constexpr std::pair<std::string_view, console::GraphicsChoice> kModes[] = {
      {"auto", console::GraphicsChoice::Automatic}, {"kitty", console::GraphicsChoice::Kitty},
      {"sixel", console::GraphicsChoice::Sixel},    {"braille", console::GraphicsChoice::Braille},
      {"blocks", console::GraphicsChoice::Blocks},  {"ascii", console::GraphicsChoice::Ascii},
  };
  for (const auto& [name, choice] : kModes) {
    if (mode == name) {
      graphics = choice;
      return true;
    }
  }
  return false;
}

// Reads one option into options; false with a message on standard error when it is not one.
bool ParseOption(std::string_view option, Options& options) {
  constexpr std::string_view kGraphics = "--graphics=";
  if (option.starts_with(kGraphics) && !options.graphics_given) {
    options.graphics_given = true;
    if (ParseGraphics(option.substr(kGraphics.size()), options.graphics)) return true;
    std::fprintf(stderr,
                 "velmorandistrel: unknown graphics mode '%.*s' (auto, kitty, sixel, braille, blocks or ascii)\n",
                 static_cast<int>(option.size() - kGraphics.size()), option.data() + kGraphics.size());
    return false;
  }
  if ((option == "--terminal" || option == "--window") && !options.device_given) {
    options.device_given = true;
    options.device = option == "--terminal" ? console::DeviceChoice::Terminal : console::DeviceChoice::Window;
    return true;
  }
  std::fprintf(stderr, "velmorandistrel: unknown or repeated option '%.*s'\n%s", static_cast<int>(option.size()),
               option.data(), kUsage);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view only = argc == 2 ? std::string_view(argv[1]) : std::string_view();
  if (only == "--help" || only == "-h") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (only == "--version" || only == "-V") {
    std::puts("velmorandistrel " VELMORANDISTREL_VERSION);
    return 0;
  }
  if (argc > 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (!ParseOption(argv[i], options)) return 2;
  }
  if (options.graphics_given && options.device == console::DeviceChoice::Automatic) {
    options.device = console::DeviceChoice::Terminal;  // a graphics mode is a terminal's
  }

  std::unique_ptr<console::Device> device;
  try {
    device = console::MakeDevice(options.device, options.graphics);
  } catch (const console::UsageFailure& failure) {
    std::fprintf(stderr, "velmorandistrel: %s\n", failure.what());
    return 2;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmorandistrel: %s\n", failure.what());
    return 1;
  }
  Console screen(*device);
  const Ending ending = RunProgram(screen);
  // A failure ending has one line to say: what failed.
  const std::string note = ending.status == 0 ? device->ClosingNote() : ending.failure;
  if (!note.empty()) std::fprintf(stderr, "velmorandistrel: %s\n", note.c_str());
  return ending.status;
}
