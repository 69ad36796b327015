#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/device_factory.h"
#include "console/failure.h"
#include "starfield/driver.h"

using console::Console;

namespace {

constexpr const char* kUsage =
    "usage: velmorandistrel [--window | --terminal | --help | --version]\n";

constexpr const char* kHelp =
    "velmorandistrel: three layers of falling stars, between two notice screens.\n"
    "\n"
    "usage: velmorandistrel [option]\n"
    "\n"
    "  --window     show the program in a full-screen window (Alt+Enter: window\n"
    "               or full screen; closing the window ends the program)\n"
    "  --terminal   show the program in this terminal\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "With no option the program opens the window when a display is available\n"
    "and the window starts, otherwise it uses this terminal.\n"
    "\n"
    "Any key moves the show on; a key during the star field ends it.\n";

}  // namespace

int main(int argc, char** argv) {
  console::DeviceChoice choice = console::DeviceChoice::Automatic;
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 2) {
    const std::string_view option = argv[1];
    if (option == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (option == "--version") {
      std::puts("velmorandistrel " VELMORANDISTREL_VERSION);
      return 0;
    }
    if (option == "--terminal") {
      choice = console::DeviceChoice::Terminal;
    } else if (option == "--window") {
      choice = console::DeviceChoice::Window;
    } else {
      std::fprintf(stderr, "velmorandistrel: unknown option '%s'\n%s", argv[1], kUsage);
      return 2;
    }
  }

  std::unique_ptr<console::Device> device;
  try {
    device = console::MakeDevice(choice);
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
