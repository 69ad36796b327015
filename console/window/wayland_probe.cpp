#include "console/window/wayland_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/probe_socket.h"

namespace console {

namespace {

// Objects of the probe's connection: the display is always 1; the ids 2 and 3
// are the ones the requests below create.
constexpr std::uint32_t kDisplayObject = 1;
constexpr std::uint32_t kRegistryObject = 2;
constexpr std::uint32_t kCallbackObject = 3;
constexpr std::uint32_t kDisplayError = 0;    // wl_display.error(object, code, message)
constexpr std::uint32_t kRegistryGlobal = 0;  // wl_registry.global(name, interface, version)
constexpr std::uint32_t kCallbackDone = 0;    // wl_callback.done(data)
// More than any compositor says in answer to a registry: the rest is not Wayland.
constexpr std::size_t kMostAnswerBytes = 1 << 20;

std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);  // the wire is in the machine's own byte order
  return word;
}

// A string argument at `at` in a message's arguments: its length with the
// closing zero, the bytes, padding to four. Empty and false when it does not fit.
bool StringAt(std::span<const std::uint8_t> arguments, std::size_t& at, std::string& out) {
  if (at + 4 > arguments.size()) return false;
  const std::uint32_t length = WordAt(arguments, at);
  at += 4;
  if (length == 0 || length > arguments.size() - at || arguments[at + length - 1] != 0) return false;
  out.assign(reinterpret_cast<const char*>(arguments.data() + at), length - 1);
  at += (length + 3) / 4 * 4;
  return at <= arguments.size();
}

void ReadMessage(std::uint32_t object, std::uint32_t opcode, std::span<const std::uint8_t> arguments,
                 WaylandRegistry& registry) {
  std::size_t at = 0;
  std::string text;
  if (object == kRegistryObject && opcode == kRegistryGlobal) {
    at = 4;  // the global's name (a number)
    if (!StringAt(arguments, at, text)) {
      registry.malformed = true;
      return;
    }
    registry.interfaces.push_back(std::move(text));
  } else if (object == kCallbackObject && opcode == kCallbackDone) {
    registry.complete = true;
  } else if (object == kDisplayObject && opcode == kDisplayError) {
    at = 8;  // the object and the error's code
    registry.error = StringAt(arguments, at, text) ? text : "an error";
  }
}

}  // namespace

std::size_t ReadWaylandEvents(std::span<const std::uint8_t> bytes, WaylandRegistry& registry) {
  std::size_t at = 0;
  while (!registry.malformed && bytes.size() - at >= 8) {
    const std::uint32_t object = WordAt(bytes, at);
    const std::uint32_t size_and_opcode = WordAt(bytes, at + 4);
    const std::size_t size = size_and_opcode >> 16;
    if (size < 8 || size % 4 != 0) {
      registry.malformed = true;
      break;
    }
    if (bytes.size() - at < size) break;  // the rest of it is still coming
    ReadMessage(object, size_and_opcode & 0xFFFF, bytes.subspan(at + 8, size - 8), registry);
    at += size;
  }
  return at;
}

std::vector<std::string> MissingWaylandGlobals(const WaylandRegistry& registry) {
  std::vector<std::string> missing;
  for (const std::string_view needed : kWaylandGlobalsNeeded) {
    if (std::find(registry.interfaces.begin(), registry.interfaces.end(), needed) == registry.interfaces.end()) {
      missing.emplace_back(needed);
    }
  }
  return missing;
}

namespace {

// The compositor's socket, connected; -1 with the reason when it cannot be.
int ConnectCompositor(std::string_view display_name, std::string_view runtime_folder, double deadline,
                      std::string& problem) {
  std::string path(display_name);
  if (path.front() != '/') {
    if (runtime_folder.empty()) {
      problem = "cannot be reached: XDG_RUNTIME_DIR is not set";
      return -1;
    }
    path = std::string(runtime_folder) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    problem = "cannot be reached: its socket's name is too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ConnectBy(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline);
  if (fd < 0) problem = "cannot be reached";
  return fd;
}

// wl_display.get_registry (opcode 1) into object 2, then wl_display.sync
// (opcode 0) into object 3, whose done comes after every global: in the wire
// format, the object, then size << 16 | opcode, then the new object's id.
std::vector<std::uint8_t> RegistryRequests() {
  const std::uint32_t words[] = {kDisplayObject, 12U << 16 | 1U, kRegistryObject,
                                 kDisplayObject, 12U << 16 | 0U, kCallbackObject};
  std::vector<std::uint8_t> request(sizeof words);
  std::memcpy(request.data(), words, sizeof words);
  return request;
}

// What went wrong with the answer, or nothing when it is complete.
std::optional<std::string> AnswerProblem(int fd, double deadline, double timeout_seconds) {
  bool hung_up = false;
  if (!SendAll(fd, RegistryRequests(), deadline, hung_up)) {
    return hung_up ? "closed the connection without an answer" : "did not answer within " + Seconds(timeout_seconds);
  }
  WaylandRegistry registry;
  std::vector<std::uint8_t> answer;
  while (!registry.complete && registry.error.empty() && !registry.malformed) {
    if (answer.size() > kMostAnswerBytes) return "gave an answer that is not Wayland";
    if (!ReceiveSome(fd, answer, 4096, deadline, hung_up)) {
      if (!hung_up) return "did not answer within " + Seconds(timeout_seconds);
      return registry.interfaces.empty() ? "closed the connection without an answer"
                                         : "closed the connection in the middle of its answer";
    }
    const std::size_t taken = ReadWaylandEvents(answer, registry);
    answer.erase(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  if (registry.malformed) return "gave an answer that is not Wayland";
  if (!registry.error.empty()) return "refused the connection: " + registry.error;
  const std::vector<std::string> missing = MissingWaylandGlobals(registry);
  if (missing.empty()) return std::nullopt;
  std::string list;
  for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
  const bool no_seat = std::find(missing.begin(), missing.end(), "wl_seat") != missing.end();
  return "lacks what a window needs: " + list + (no_seat ? " (no keyboard or pointer)" : "");
}

}  // namespace

std::optional<std::string> WaylandDisplayProblem(std::string_view display_name, std::string_view runtime_folder,
                                                 double timeout_seconds) {
  if (display_name.empty()) return "is not a display name";
  const double deadline = DeadlineIn(timeout_seconds);
  std::string problem;
  const int fd = ConnectCompositor(display_name, runtime_folder, deadline, problem);
  if (fd < 0) return problem;
  std::optional<std::string> answer = AnswerProblem(fd, deadline, timeout_seconds);
  close(fd);
  return answer;
}

}  // namespace console
