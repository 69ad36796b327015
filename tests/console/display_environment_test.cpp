/*
 * Checks how the process's environment variables are turned into a DisplayEnvironment. A test
 * first creates a Variables object, which leaves set only those listed variables that the test
 * gives, and then calls FromProcess.
 */
#include "console/display_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace console {
namespace {

// A variable that a test sets must be in this list, since the others are neither saved nor removed
// afterwards.
const char* const kVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",    "XAUTHORITY",
                                  "HOME",    "XDG_RUNTIME_DIR", "XSCREENSAVER_WINDOW"};

// The process's display variables set as given (the others unset) while it lives, then put back.
class Variables {
 public:
  explicit Variables(const std::map<std::string, std::string>& set) {
    for (const char* name : kVariables) {
      // The value is copied before unsetenv, after which the pointer from getenv may no longer be
      // good.
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
  }
  ~Variables() {
    // Removing them first matters for variables that were unset before the test, which would
    // otherwise keep the test's values.
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

TEST(DisplayEnvironmentTest, EachVariableIsReadOnceIntoItsPlace) {
  const Variables set({{"DISPLAY", ":3"},
                       {"WAYLAND_DISPLAY", "wayland-1"},
                       {"SDL_VIDEODRIVER", "x11"},
                       {"XAUTHORITY", "/run/user/7/xauth"},
                       {"HOME", "/home/someone"},
                       {"XDG_RUNTIME_DIR", "/run/user/7"},
                       {"XSCREENSAVER_WINDOW", "0x400007"}});
  const DisplayEnvironment displays = DisplayEnvironment::FromProcess();
  EXPECT_EQ(displays.x_display, ":3");
  EXPECT_EQ(displays.wayland_display, "wayland-1");
  EXPECT_EQ(displays.video_driver, "x11");
  EXPECT_EQ(displays.x_authority, "/run/user/7/xauth");  // XAUTHORITY wins over HOME's file
  EXPECT_EQ(displays.runtime_folder, "/run/user/7");
  EXPECT_EQ(displays.screensaver_window, "0x400007");
  EXPECT_TRUE(displays.HasDisplay());
}

TEST(DisplayEnvironmentTest, TheCookiesAreInHomeWithoutXauthorityAndEmptyMeansUnset) {
  {
    // The inner block ends the life of this object, so the real environment is back before the
    // second case begins.
    const Variables set({{"HOME", "/home/someone"}, {"XAUTHORITY", ""}, {"WAYLAND_DISPLAY", ""}});
    const DisplayEnvironment displays = DisplayEnvironment::FromProcess();
    EXPECT_EQ(displays.x_authority, "/home/someone/.Xauthority");
    EXPECT_FALSE(displays.HasDisplay());
  }
  {
    const Variables set(std::map<std::string, std::string>{{"WAYLAND_DISPLAY", "wayland-0"}});
    const DisplayEnvironment displays = DisplayEnvironment::FromProcess();
    // With neither XAUTHORITY nor HOME there is no folder to build a path from, so it stays empty.
    EXPECT_EQ(displays.x_authority, "");
    EXPECT_TRUE(displays.HasDisplay());
  }
}

}  // namespace
}  // namespace console
