#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// A look at a Wayland compositor before SDL connects to it. SDL's first round
// trip waits for the compositor without a time limit, and SDL 2.26 crashes
// while it starts on a compositor that offers no seat (one with no input, as
// a headless one), so the probe asks for the registry itself, with a deadline,
// and sees that what the window needs is there.

// The globals a window needs: surfaces, a seat for the keyboard and the
// pointer, and xdg-shell for a window of its own.
inline constexpr std::string_view kWaylandGlobalsNeeded[] = {"wl_compositor", "wl_seat", "xdg_wm_base"};

// What the compositor said in answer to get_registry and a sync after it.
struct WaylandRegistry {
  std::vector<std::string> interfaces;  // of the globals it announced
  bool complete = false;                // the sync's callback is done: every global was announced
  bool malformed = false;               // a message that is not Wayland's
  std::string error;                    // the message of a wl_display.error, if one came
};

// Reads whole messages from the front of bytes into the registry; returns how
// many bytes it took (a message still coming is left for the next read).
std::size_t ReadWaylandEvents(std::span<const std::uint8_t> bytes, WaylandRegistry& registry);

// The needed globals the registry lacks, in the order of kWaylandGlobalsNeeded.
std::vector<std::string> MissingWaylandGlobals(const WaylandRegistry& registry);

// Whether a Wayland compositor can have the window: connects to its socket
// (display_name, relative to runtime_folder, XDG_RUNTIME_DIR, unless it is a
// path) and reads its registry. Empty when it answered within timeout_seconds
// with everything the window needs, otherwise what is wrong, to follow "the
// display NAME ".
std::optional<std::string> WaylandDisplayProblem(std::string_view display_name, std::string_view runtime_folder,
                                                 double timeout_seconds);

}  // namespace console
