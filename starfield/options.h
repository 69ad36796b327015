#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/device_choice.h"
#include "console/graphics_choice.h"

// What the command line asks for.
struct Options {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  console::DeviceChoice device = console::DeviceChoice::Automatic;
  console::GraphicsChoice graphics = console::GraphicsChoice::Automatic;
  bool screensaver = false;
  std::optional<std::uint64_t> hack_window;  // run as a hack in this X window; 0: the root window
};

// The command line read, or what is wrong with it: one line naming the first
// argument that is wrong and why (the program adds where help is). Help and
// version are asked for only by a command line that is right otherwise.
struct CommandLine {
  Options options;
  std::string error;  // empty: the command line is right
};

// arguments: those after the program's name. screensaver_window:
// XSCREENSAVER_WINDOW, the window the daemon made, where the program runs as
// a hack with --root or when it was given no device of its own choosing.
CommandLine ReadCommandLine(std::span<const std::string_view> arguments, std::string_view screensaver_window);
