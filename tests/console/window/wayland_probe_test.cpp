/*
 * Checks how a Wayland compositor's registry is read, first by the parser alone on hand-built wire
 * bytes, then by the whole probe over a Unix socket. The helpers build on each other: words and
 * strings go into messages, and messages into a complete registry answer. The parser tests pass
 * those bytes to ReadWaylandEvents and look at the registry it fills. The probe tests give them to
 * a thread that plays the compositor, and compare the sentence that comes back, or its absence
 * when nothing stands in the window's way.
 */
#include "console/window/wayland_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace console {
namespace {

using Bytes = std::vector<std::uint8_t>;

// In the machine's own byte order, as the wire has it.
void PutWord(Bytes& out, std::uint32_t word) {
  // The old size is kept as an offset because resize may move the storage; memcpy then writes the
  // word whatever its alignment.
  const std::size_t at = out.size();
  out.resize(at + sizeof word);
  std::memcpy(out.data() + at, &word, sizeof word);
}

// One message as a compositor sends it: the object, size << 16 | opcode, the arguments.
Bytes Message(std::uint32_t object, std::uint32_t opcode, const Bytes& arguments) {
  Bytes out;
  PutWord(out, object);
  // The size counts the 8-byte head too: 12 bytes of arguments give 20, so with opcode 0 the word
  // is 20 << 16.
  PutWord(out, static_cast<std::uint32_t>(8 + arguments.size()) << 16 | opcode);
  out.resize(8 + arguments.size());
  std::copy(arguments.begin(), arguments.end(), out.begin() + 8);
  return out;
}

// The length word counts the closing zero but not the padding. "wl_shm" has length 7 and gets its
// zero and one byte of padding, 12 bytes with the length word. "wl_seat" has length 8 and needs
// none; the outer % 4 turns the 4 into 0 there.
Bytes StringArgument(const std::string& text) {
  Bytes out;
  PutWord(out, static_cast<std::uint32_t>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.resize(out.size() + 1 + (4 - (text.size() + 1) % 4) % 4, 0);
  return out;
}

// wl_registry.global for each interface, then the sync's wl_callback.done.
Bytes RegistryAnswer(const std::vector<std::string>& interfaces) {
  Bytes answer;
  std::uint32_t name = 1;
  for (const std::string& interface : interfaces) {
    Bytes arguments;
    PutWord(arguments, name++);
    const Bytes text = StringArgument(interface);
    arguments.insert(arguments.end(), text.begin(), text.end());
    PutWord(arguments, 1);  // the version
    // The answer is understood only if the reader takes object 2 as the registry and object 3,
    // below, as the sync's callback.
    const Bytes message = Message(2, 0, arguments);
    answer.insert(answer.end(), message.begin(), message.end());
  }
  Bytes serial;
  PutWord(serial, 7);
  // One argument word makes this message 12 bytes long, the length the half-answer test cuts off.
  const Bytes done = Message(3, 0, serial);
  answer.insert(answer.end(), done.begin(), done.end());
  return answer;
}

const std::vector<std::string> kDesktop = {"wl_compositor", "wl_subcompositor", "wl_shm",
                                           "wl_seat",       "xdg_wm_base",      "wl_output"};

TEST(ReadWaylandEventsTest, TheRegistryIsReadWhateverPiecesItComesIn) {
  const Bytes answer = RegistryAnswer(kDesktop);
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{13}, answer.size()}) {
    WaylandRegistry registry;
    Bytes pending;
    for (std::size_t at = 0; at < answer.size(); at += piece) {
      pending.insert(pending.end(), answer.begin() + static_cast<std::ptrdiff_t>(at),
                     answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), at + piece)));
      // The reader tells how many bytes it used up; an unfinished message stays in pending, in
      // front of the next piece. With one-byte pieces even the first head takes eight rounds to
      // arrive.
      const std::size_t taken = ReadWaylandEvents(pending, registry);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    EXPECT_TRUE(registry.complete) << "in pieces of " << piece;
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(registry.interfaces, kDesktop);
    EXPECT_TRUE(MissingWaylandGlobals(registry).empty());
  }
}

// Each case must set malformed, not be taken for a message whose rest is still to come. The
// literal bytes are low byte first, so 0, 0, 10, 0 means size 10 with opcode 0. In the third case
// the length 2 covers just 'x' and 'y'; the zeros after them are padding.
TEST(ReadWaylandEventsTest, WhatIsNotWaylandIsMalformedAndReadSafely) {
  // clang-format off
  const Bytes cases[] = {
      Message(2, 0, Bytes{}),                                 // a global without its arguments
      Message(2, 0, {1, 0, 0, 0, 200, 0, 0, 0, 'x', 0, 0, 0}),  // a string longer than its message
      Message(2, 0, {1, 0, 0, 0, 2, 0, 0, 0, 'x', 'y', 0, 0}),  // a string without its closing zero
      {1, 0, 0, 0, 4, 0, 0, 0},                               // a message shorter than its own head
      {1, 0, 0, 0, 0, 0, 10, 0, 0, 0},                        // a size that is no multiple of four
  };
  // clang-format on
  for (const Bytes& bytes : cases) {
    WaylandRegistry registry;
    ReadWaylandEvents(bytes, registry);
    EXPECT_TRUE(registry.malformed);
    EXPECT_FALSE(registry.complete);
  }
}

// The vectors are compared in order, so the missing names must come in a fixed order too. wl_shm
// and wl_output are not reported even when nothing at all is offered.
TEST(ReadWaylandEventsTest, WhatTheWindowNeedsAndLacksIsNamed) {
  struct Case {
    std::vector<std::string> offered;
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {kDesktop, {}},
      {{"wl_compositor", "wl_shm", "xdg_wm_base", "wl_output"}, {"wl_seat"}},  // a compositor without input
      {{"wl_compositor", "wl_seat", "wl_shell"}, {"xdg_wm_base"}},
      {{}, {"wl_compositor", "wl_seat", "xdg_wm_base"}},
  };
  for (const Case& c : cases) {
    WaylandRegistry registry;
    ReadWaylandEvents(RegistryAnswer(c.offered), registry);
    EXPECT_EQ(MissingWaylandGlobals(registry), c.missing);
  }
}

// A compositor's socket in a runtime folder of its own, answering each connection's requests with `answer`.
class FakeCompositor {
 public:
  // The socket is already listening when the constructor returns, so a test can connect at once.
  // Without an answer the thread reads the requests and stays silent.
  explicit FakeCompositor(std::optional<Bytes> answer) {
    folder_ = testing::TempDir() + "wayland-probe-" + std::to_string(getpid());
    mkdir(folder_.c_str(), 0700);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_ + "/wayland-test";
    // One byte fewer than the field holds is copied at most, so the zeroed address keeps its
    // closing zero.
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    // bind fails on a path that exists, such as a socket left by a run that was cut short.
    unlink(path.c_str());
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    thread_ = std::thread([this, answer] {
      for (int connection; (connection = accept(listener_, nullptr, nullptr)) >= 0; close(connection)) {
        std::uint8_t requests[24];  // get_registry and sync
        // MSG_WAITALL gathers both requests, 12 bytes each, even when they arrive separately.
        if (recv(connection, requests, sizeof requests, MSG_WAITALL) == 24 && answer) {
          send(connection, answer->data(), answer->size(), MSG_NOSIGNAL);
        }
        char ignored[16];
        // Holds the connection open until the client leaves; closing it earlier would show the
        // probe a hang-up instead of silence.
        while (recv(connection, ignored, sizeof ignored, 0) > 0) {
        }
      }
    });
  }
  ~FakeCompositor() {
    // Wakes the thread out of accept, which then fails and ends the loop; without that, join would
    // wait for ever.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    unlink((folder_ + "/wayland-test").c_str());
    rmdir(folder_.c_str());
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  int listener_ = -1;
  std::thread thread_;
};

TEST(WaylandDisplayProblemTest, ACompositorWithEverythingTheWindowNeedsHasNone) {
  FakeCompositor compositor(RegistryAnswer(kDesktop));
  EXPECT_EQ(WaylandDisplayProblem("wayland-test", compositor.folder(), 2.0), std::nullopt);
  // A full path as the display name needs no runtime folder.
  EXPECT_EQ(WaylandDisplayProblem(compositor.folder() + "/wayland-test", "", 2.0), std::nullopt);
}

TEST(WaylandDisplayProblemTest, ACompositorWithoutASeatIsNoPlaceForTheWindow) {
  FakeCompositor compositor(RegistryAnswer({"wl_compositor", "wl_shm", "xdg_wm_base", "wl_output"}));
  EXPECT_EQ(WaylandDisplayProblem("wayland-test", compositor.folder(), 2.0),
            "lacks what a window needs: wl_seat (no keyboard or pointer)");
}

TEST(WaylandDisplayProblemTest, ASilentOrHalfAnsweringCompositorIsGivenUpOn) {
  {
    // The inner scopes matter: both compositors use the same folder and socket path, so the first
    // must be gone before the second binds.
    FakeCompositor compositor(std::nullopt);
    EXPECT_EQ(WaylandDisplayProblem("wayland-test", compositor.folder(), 0.3), "did not answer within 0.3 seconds");
  }
  {
    Bytes globals_only = RegistryAnswer(kDesktop);
    globals_only.resize(globals_only.size() - 12);  // the sync's done never comes
    FakeCompositor compositor(globals_only);
    EXPECT_EQ(WaylandDisplayProblem("wayland-test", compositor.folder(), 0.3), "did not answer within 0.3 seconds");
  }
}

TEST(WaylandDisplayProblemTest, NoSocketOrNoRuntimeFolderIsUnreachable) {
  EXPECT_EQ(WaylandDisplayProblem("wayland-nobody-listens", testing::TempDir(), 1.0), "cannot be reached");
  EXPECT_EQ(WaylandDisplayProblem("wayland-0", "", 1.0), "cannot be reached: XDG_RUNTIME_DIR is not set");
}

}  // namespace
}  // namespace console
