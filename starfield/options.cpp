/*
 * Reads the arguments from left to right into Options, stopping at the first error. ReadArgument
 * sorts out each argument and hands device, graphics and hack options to their own readers, which
 * all share one Reading. Each reader checks what the earlier ones recorded there, so two options
 * that exclude each other are caught in either order, and the message names the later one first.
 * What depends on the whole line, such as help over version or the daemon's window, is settled in
 * ReadCommandLine after the loop.
 */
#include "starfield/options.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

using console::DeviceChoice;
using console::GraphicsChoice;

// The equals sign is part of the prefix, so a bare --graphics does not match it and gets its own
// message in ReadArgument.
constexpr std::string_view kGraphicsOption = "--graphics=";

// The command line as far as it is read. Each kind of option remembers the
// argument that gave it, so a second one is named beside the first.
struct Reading {
  Options options;
  std::string device_given;    // "--window" or "--terminal"
  std::string graphics_given;  // "--graphics=..."
  std::string hack_given;      // "--root" or "--window-id"
  bool screensaver_given = false;
  bool help = false;
  bool version = false;
  // Empty means no error so far; the loop in ReadCommandLine goes on only while it is.
  std::string error;
};

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

void Conflict(Reading& reading, std::string_view argument, std::string_view earlier) {
  reading.error = "option " + Quoted(argument) + " conflicts with " + Quoted(earlier);
}

std::optional<GraphicsChoice> GraphicsMode(std::string_view mode) {
  static constexpr std::pair<std::string_view, GraphicsChoice> kModes[] = {
      {"auto", GraphicsChoice::Automatic},  {"kitty", GraphicsChoice::Kitty},   {"sixel", GraphicsChoice::Sixel},
      {"braille", GraphicsChoice::Braille}, {"blocks", GraphicsChoice::Blocks}, {"ascii", GraphicsChoice::Ascii},
  };
  for (const auto& [name, choice] : kModes) {
    if (mode == name) return choice;
  }
  return std::nullopt;
}

// An X window id, decimal or 0x hexadecimal; nothing for anything else.
std::optional<std::uint64_t> WindowId(std::string_view text) {
  // strtoull needs a terminated string, which a string_view does not promise.
  const std::string digits(text);
  // strtoull would accept a sign or leading space by itself, and would wrap a negative number
  // round to a large positive one, so these are refused beforehand.
  if (digits.empty() || digits.front() == '-' || digits.front() == '+' || digits.front() == ' ') return std::nullopt;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix decide: 31 and 0x1f both give 31.
  const unsigned long long id = std::strtoull(digits.c_str(), &end, 0);
  // A leftover character refuses the whole text, as in 12ab. 0 is refused too, which leaves it
  // free for ReadHack to mean that no window was named. Ids must fit in 32 bits.
  if (errno != 0 || *end != '\0' || id == 0 || id > 0xFFFFFFFFULL) return std::nullopt;
  return id;
}

void ReadDevice(Reading& reading, std::string_view argument) {
  if (!reading.device_given.empty()) {
    if (reading.device_given == argument) {
      reading.error = "option " + Quoted(argument) + " given more than once";
    } else {
      Conflict(reading, argument, reading.device_given);
    }
    return;
  }
  // Only --window clashes with a graphics mode; --terminal goes with one in either order.
  if (argument == "--window" && !reading.graphics_given.empty())
    return Conflict(reading, argument, reading.graphics_given);
  if (!reading.hack_given.empty()) return Conflict(reading, argument, reading.hack_given);
  reading.device_given = argument;
  reading.options.device = argument == "--window" ? DeviceChoice::Window : DeviceChoice::Terminal;
}

void ReadGraphics(Reading& reading, std::string_view argument) {
  if (!reading.graphics_given.empty()) {
    reading.error = "option '--graphics' given more than once";
    return;
  }
  // The mode is checked before any conflict, so a misspelt one is reported as invalid even after
  // --window.
  const std::string_view mode = argument.substr(kGraphicsOption.size());
  const std::optional<GraphicsChoice> choice = GraphicsMode(mode);
  if (!choice) {
    reading.error = "invalid graphics mode " + Quoted(mode) + " in " + Quoted(argument) +
                    " (auto, kitty, sixel, braille, blocks or ascii)";
    return;
  }
  if (reading.options.device == DeviceChoice::Window) return Conflict(reading, argument, reading.device_given);
  if (!reading.hack_given.empty()) return Conflict(reading, argument, reading.hack_given);
  reading.graphics_given = argument;
  reading.options.graphics = *choice;
}

// --root or --window-id ID (one dash too, as the screensaver daemon writes them); i moves past the id.
void ReadHack(Reading& reading, std::span<const std::string_view> arguments, std::size_t& i,
              std::string_view screensaver_window) {
  const std::string_view argument = arguments[i];
  const bool root = argument == "--root" || argument == "-root";
  if (!reading.hack_given.empty()) return Conflict(reading, argument, reading.hack_given);
  if (!reading.device_given.empty()) return Conflict(reading, argument, reading.device_given);
  if (!reading.graphics_given.empty()) return Conflict(reading, argument, reading.graphics_given);
  reading.hack_given = argument;
  if (root) {
    // Without a usable id this stores 0 rather than nothing, so the option still counts as given
    // and main still picks a hack device.
    reading.options.hack_window = WindowId(screensaver_window).value_or(0);  // the daemon's window, when it made one
    return;
  }
  if (i + 1 >= arguments.size()) {
    reading.error = "option " + Quoted(argument) + " needs a window id (decimal or 0x hexadecimal)";
    return;
  }
  // Moves the caller's index onto the id, and the loop's own step then passes it: with --window-id
  // at 0 and its id at 1, reading goes on at 2. The next argument is taken as the id whatever it
  // looks like, so an option standing there is reported as an invalid id.
  const std::string_view id = arguments[++i];
  reading.options.hack_window = WindowId(id);
  if (!reading.options.hack_window) {
    reading.error =
        "invalid window id " + Quoted(id) + " for " + Quoted(argument) + " (decimal or 0x hexadecimal, not 0)";
  }
}

void ReadArgument(Reading& reading, std::span<const std::string_view> arguments, std::size_t& i,
                  std::string_view screensaver_window) {
  const std::string_view argument = arguments[i];
  if (argument == "--help" || argument == "-h") {
    reading.help = true;
  } else if (argument == "--version" || argument == "-V") {
    reading.version = true;
  } else if (argument == "--window" || argument == "--terminal") {
    ReadDevice(reading, argument);
  } else if (argument.starts_with(kGraphicsOption)) {
    ReadGraphics(reading, argument);
  } else if (argument == "--graphics") {
    reading.error = "option '--graphics' needs a mode: --graphics=MODE";
  } else if (argument == "--screensaver") {
    if (reading.screensaver_given) reading.error = "option '--screensaver' given more than once";
    reading.screensaver_given = reading.options.screensaver = true;
  } else if (argument == "--root" || argument == "-root" || argument == "--window-id" || argument == "-window-id") {
    // The one branch that may use up a second argument, hence the index passed by reference.
    ReadHack(reading, arguments, i, screensaver_window);
  } else if (argument.starts_with("-")) {
    // Has to come after the known options, since they start with a dash as well.
    reading.error = "unrecognized option " + Quoted(argument);
  } else {
    reading.error = "unexpected argument " + Quoted(argument);
  }
}

}  // namespace

// An error anywhere on the line wins over --help and --version, because those only set a flag and
// reading goes on. Callers must look at the error first: the options returned beside it are only
// partly filled in.
CommandLine ReadCommandLine(std::span<const std::string_view> arguments, std::string_view screensaver_window) {
  Reading reading;
  for (std::size_t i = 0; i < arguments.size() && reading.error.empty(); ++i) {
    ReadArgument(reading, arguments, i, screensaver_window);
  }
  Options& options = reading.options;
  if (!reading.error.empty()) return {options, reading.error};
  if (reading.help) options.action = Options::Action::Help;
  if (!reading.help && reading.version) options.action = Options::Action::Version;
  // Started by the daemon with no device of its own choosing: a hack in the daemon's window.
  if (!options.hack_window && reading.device_given.empty() && reading.graphics_given.empty()) {
    // An empty or unusable value leaves the window unset, and the program then starts in the
    // ordinary way. --screensaver does not prevent this step, as it chooses no device.
    options.hack_window = WindowId(screensaver_window);
  }
  // --window has already been refused beside a graphics mode, so the device is either still
  // automatic or the terminal.
  if (!reading.graphics_given.empty() && options.device == DeviceChoice::Automatic) {
    options.device = DeviceChoice::Terminal;  // a graphics mode is a terminal's
  }
  return {options, ""};
}
