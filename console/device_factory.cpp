#include "console/device_factory.h"

#if VELMORANDISTREL_HAS_WINDOW || VELMORANDISTREL_HAS_HACK
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#endif
#if VELMORANDISTREL_HAS_WINDOW
#include "console/window/window_device.h"
#endif
#if VELMORANDISTREL_HAS_HACK
#include "console/hack/hack_device.h"
#endif

#include "console/failure.h"
#if VELMORANDISTREL_WEB
#include "console/web/web_device.h"
#else
#include "console/terminal/terminal_device.h"
#endif

namespace console {

namespace {

#if VELMORANDISTREL_HAS_WINDOW || VELMORANDISTREL_HAS_HACK
// The folder the running program is in, from the kernel's link to it (so a
// symbolic link to the program still finds the module beside the real one).
std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.rfind('/') + 1);
}

// A device's module and its entry point: installed under the prefix's library
// folder, or beside the program in a build folder. Loaded once and kept to the
// end, as the device's code lives in it.
void* LoadModuleEntry(const std::string& module_name, const char* entry, const std::string& what) {
  const std::string folder = ProgramFolder();
  std::string failure = what + " is not installed";
  for (const std::string& path : {folder + "../" VELMORANDISTREL_MODULE_DIR "/" + module_name, folder + module_name}) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      failure = what + " cannot be loaded: " + std::string(why != nullptr ? why : path);
      continue;
    }
    if (void* make = dlsym(module, entry)) return make;
    failure = what + "'s module is not the program's: " + path;
  }
  throw RunTimeFailure(failure);
}
#endif

#if VELMORANDISTREL_HAS_WINDOW
MakeWindowDeviceFunction LoadWindowModule() {
  static MakeWindowDeviceFunction make = nullptr;
  if (make == nullptr) {
    make = reinterpret_cast<MakeWindowDeviceFunction>(
        LoadModuleEntry(VELMORANDISTREL_WINDOW_MODULE, kWindowModuleEntry, "the window device"));
  }
  return make;
}

// Open is lazy in the console, so the window is opened here to learn whether it starts.
std::unique_ptr<Device> OpenedWindow(const DisplayEnvironment& displays) {
  std::unique_ptr<Device> window(LoadWindowModule()(displays));
  window->Open();
  return window;
}
#endif

}  // namespace

std::unique_ptr<Device> MakeDevice(DeviceChoice choice, GraphicsChoice graphics,
                                   [[maybe_unused]] const DisplayEnvironment& displays) {
#if VELMORANDISTREL_WEB
  // A web page has no terminal and no desktop window: the page it is.
  (void)choice;
  (void)graphics;
  return MakeWebDevice();
#else
  if (graphics != GraphicsChoice::Automatic) {
    if (choice == DeviceChoice::Window) throw UsageFailure("--graphics is for the terminal, not the window");
    std::unique_ptr<Device> terminal = MakeTerminalDevice(graphics);
    terminal->Open();
    return terminal;
  }
  switch (choice) {
    case DeviceChoice::Window:
#if VELMORANDISTREL_HAS_WINDOW
      return OpenedWindow(displays);
#else
      throw RunTimeFailure("this build has no window device");
#endif
    case DeviceChoice::Automatic:
#if VELMORANDISTREL_HAS_WINDOW
      if (displays.HasDisplay()) {
        try {
          return OpenedWindow(displays);
        } catch (const RunTimeFailure&) {
          // No window after all (the display is unreachable, or no module): the terminal it is.
        }
      }
#endif
      break;
    case DeviceChoice::Terminal: break;
  }
  return MakeTerminalDevice();
#endif
}

std::unique_ptr<Device> MakeHackDevice([[maybe_unused]] std::uint64_t window,
                                       [[maybe_unused]] const DisplayEnvironment& displays) {
#if VELMORANDISTREL_HAS_HACK
  const auto make = reinterpret_cast<MakeHackDeviceFunction>(
      LoadModuleEntry(VELMORANDISTREL_HACK_MODULE, kHackModuleEntry, "the screensaver hack's device"));
  std::unique_ptr<Device> device(make(window, displays));
  device->Open();
  return device;
#else
  throw RunTimeFailure("this build cannot draw in an X window");
#endif
}

}  // namespace console
