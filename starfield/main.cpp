#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "console/device_factory.h"
#include "console/failure.h"
#include "starfield/driver.h"

using console::Console;

namespace {

constexpr const char* kUsage =
    "usage: velmorandistrel [--window | --terminal] [--graphics=MODE] [--screensaver]\n"
    "       velmorandistrel --root | --window-id ID\n"
    "       velmorandistrel -h | --help | -V | --version\n";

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

struct Options {
  console::DeviceChoice device = console::DeviceChoice::Automatic;
  console::GraphicsChoice graphics = console::GraphicsChoice::Automatic;
  bool graphics_given = false;
  bool device_given = false;
  bool screensaver = false;
  std::optional<std::uint64_t> hack_window;  // 0: the root window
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

// An X window id, decimal or 0x hexadecimal; nothing for anything else.
std::optional<std::uint64_t> WindowId(const char* text) {
  if (text == nullptr || *text == '\0' || *text == '-') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long id = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || id == 0 || id > 0xFFFFFFFFULL) return std::nullopt;
  return id;
}

// The window the screensaver daemon made for its hacks, when it names one.
std::optional<std::uint64_t> DaemonWindow() {
  static const console::DisplayEnvironment displays = console::DisplayEnvironment::FromProcess();
  return WindowId(displays.screensaver_window.c_str());
}

// The screensaver's options; false when argv[i] is none of them (i moves past a window id).
bool ParseScreensaverOption(int argc, char** argv, int& i, Options& options, bool& sound) {
  const std::string_view option = argv[i];
  sound = true;
  if (option == "--screensaver" && !options.screensaver) {
    options.screensaver = true;
  } else if ((option == "-root" || option == "--root") && !options.hack_window) {
    options.hack_window = DaemonWindow().value_or(0);  // the daemon's window, when it made one
  } else if ((option == "-window-id" || option == "--window-id") && !options.hack_window) {
    options.hack_window = WindowId(i + 1 < argc ? argv[i + 1] : nullptr);
    if (!options.hack_window) {
      std::fprintf(stderr, "velmorandistrel: %s needs a window id (decimal or 0x hexadecimal)\n%s", argv[i], kUsage);
      sound = false;
    }
    ++i;
  } else {
    return false;
  }
  return true;
}

// Reads one option (two for a window id) into options; false with a message on
// standard error when it is not one.
bool ParseOption(int argc, char** argv, int& i, Options& options) {
  const std::string_view option = argv[i];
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
  if (bool sound = true; ParseScreensaverOption(argc, argv, i, options, sound)) return sound;
  std::fprintf(stderr, "velmorandistrel: unknown or repeated option '%.*s'\n%s", static_cast<int>(option.size()),
               option.data(), kUsage);
  return false;
}

// The whole command line; false with a message on standard error when it makes no sense.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (!ParseOption(argc, argv, i, options)) return false;
  }
  if (options.hack_window && (options.device_given || options.graphics_given)) {
    std::fprintf(stderr, "velmorandistrel: a hack's window excludes --window, --terminal and --graphics\n%s", kUsage);
    return false;
  }
  // Started by the daemon with no device of its own choosing: a hack in the daemon's window.
  if (!options.hack_window && !options.device_given && !options.graphics_given) options.hack_window = DaemonWindow();
  if (options.graphics_given && options.device == console::DeviceChoice::Automatic) {
    options.device = console::DeviceChoice::Terminal;  // a graphics mode is a terminal's
  }
  return true;
}

std::unique_ptr<console::Device> MakeChosenDevice(const Options& options) {
  const console::DisplayEnvironment displays = console::DisplayEnvironment::FromProcess();
  if (options.hack_window) return console::MakeHackDevice(*options.hack_window, displays);
  return console::MakeDevice(options.device, options.graphics, displays);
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
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;

  std::unique_ptr<console::Device> device;
  try {
    device = MakeChosenDevice(options);
  } catch (const console::UsageFailure& failure) {
    std::fprintf(stderr, "velmorandistrel: %s\n", failure.what());
    return 2;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmorandistrel: %s\n", failure.what());
    return 1;
  }
  Console screen(*device);
  const bool star_field_alone = options.screensaver || options.hack_window.has_value();
  const Ending ending = star_field_alone ? RunScreensaver(screen) : RunProgram(screen);
  // A failure ending has one line to say: what failed.
  const std::string note = ending.status == 0 ? device->ClosingNote() : ending.failure;
  if (!note.empty()) std::fprintf(stderr, "velmorandistrel: %s\n", note.c_str());
  return ending.status;
}
