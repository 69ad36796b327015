/*
 * Checks the X display probe at three levels: reading display names, reading the bytes of a setup
 * answer, and a whole exchange over a local socket. SetupBody builds the answer that the parsing
 * tests read directly and that FakeServer's handlers send after an eight-byte head. A FakeServer
 * takes a single connection on a thread of its own, so each probe of one needs a new server. The
 * probe's outcome and its reason text are what the exchange tests compare.
 */
#include "console/display_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace console {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The last colon divides host from number, so ::1:0 is host ::1 and display 0. A host of unix is
// read as the empty, local one, and a screen that is not given is 0.
TEST(ParseXDisplayNameTest, ReadsTheNamesDisplayVariablesHold) {
  struct Case {
    const char* name;
    bool valid;
    const char* host;
    int number;
    int screen;
  };
  const Case cases[] = {
      {":0", true, "", 0, 0},
      {":1.0", true, "", 1, 0},
      {":12.3", true, "", 12, 3},
      {"unix:2", true, "", 2, 0},
      {"localhost:10.0", true, "localhost", 10, 0},
      {"::1:0", true, "::1", 0, 0},  // IPv6
      {"", false, "", 0, 0},
      {"0", false, "", 0, 0},
      {":", false, "", 0, 0},
      {":x", false, "", 0, 0},
      {":1.", false, "", 0, 0},
      {":-1", false, "", 0, 0},
      {"host::0", false, "", 0, 0},  // DECnet
      {"/private/tmp/launch-x/org.xquartz:0", false, "", 0, 0},
      {":99999999", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<XDisplayAddress> address = ParseXDisplayName(c.name);
    ASSERT_EQ(address.has_value(), c.valid);
    // A rejected name has no address, so the fields below may be read only for valid ones.
    if (!c.valid) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->number, c.number);
    EXPECT_EQ(address->screen, c.screen);
  }
}

// Writes the low byte first, whatever the machine's own order: 0x0102 becomes 02 01. The buffer
// must already reach to at + 1.
void Put16(Bytes& b, std::size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The body of a successful setup answer: one screen with the given visuals, grouped by depth.
Bytes SetupBody(std::uint32_t root_visual, int root_depth, const std::vector<XVisual>& visuals) {
  const std::string vendor = "Test";
  // The vendor name is four bytes long and needs no padding, so the screen begins at 32 + 4 + 8 =
  // 44.
  Bytes body(32 + 4 + 8, 0);  // fixed part, vendor (padded to 4), one pixmap format
  Put16(body, 16, static_cast<int>(vendor.size()));
  body[20] = 1;  // screens
  body[21] = 1;  // pixmap formats
  std::memcpy(&body[32], vendor.data(), vendor.size());
  // The fixed part of a screen is 40 bytes, with the root visual at 32, its depth at 38 and the
  // number of depth groups at 39.
  Bytes screen(40, 0);
  Put32(screen, 32, root_visual);
  screen[38] = static_cast<std::uint8_t>(root_depth);
  // The depths are kept in the order they first appear. Visuals come out grouped by depth, so a
  // caller that expects its own order back must list those of one depth together.
  std::vector<int> depths;
  for (const XVisual& v : visuals) {
    if (std::find(depths.begin(), depths.end(), v.depth) == depths.end()) depths.push_back(v.depth);
  }
  screen[39] = static_cast<std::uint8_t>(depths.size());
  for (const int depth : depths) {
    // A depth group is an eight-byte head followed by 24 bytes for each visual.
    Bytes head(8, 0);
    head[0] = static_cast<std::uint8_t>(depth);
    int count = 0;
    Bytes entries;
    for (const XVisual& v : visuals) {
      if (v.depth != depth) continue;
      ++count;
      Bytes entry(24, 0);
      Put32(entry, 0, v.id);
      entry[4] = static_cast<std::uint8_t>(v.visual_class);
      Put32(entry, 8, v.red_mask);
      Put32(entry, 12, v.green_mask);
      Put32(entry, 16, v.blue_mask);
      entries.insert(entries.end(), entry.begin(), entry.end());
    }
    // The count goes in last, once the visuals of this depth have been walked, and before the head
    // is copied into the screen.
    Put16(head, 2, count);
    screen.insert(screen.end(), head.begin(), head.end());
    screen.insert(screen.end(), entries.begin(), entries.end());
  }
  body.insert(body.end(), screen.begin(), screen.end());
  return body;
}

// The values are the id, depth, class and the red, green and blue masks. In the X protocol class 4
// is TrueColor and class 3 is PseudoColor, which has no masks.
const XVisual kTrue24{0x21, 24, 4, 0xFF0000, 0xFF00, 0xFF};
const XVisual kArgb32{0x50, 32, 4, 0xFF0000, 0xFF00, 0xFF};
const XVisual kDeep30{0x22, 30, 4, 0x3FF00000, 0xFFC00, 0x3FF};
const XVisual kRgb565{0x23, 16, 4, 0xF800, 0x7E0, 0x1F};
const XVisual kPseudo8{0x24, 8, 3, 0, 0, 0};
const XVisual kBgr233{0x25, 8, 4, 0x7, 0x38, 0xC0};

TEST(XDisplayTest, TheSetupAnswerGivesTheScreensVisuals) {
  XDisplayProbe probe;
  ASSERT_TRUE(ReadSetupAnswer(SetupBody(0x22, 30, {kDeep30, kArgb32}), 0, probe));
  EXPECT_EQ(probe.root_visual, 0x22U);
  EXPECT_EQ(probe.root_depth, 30);
  EXPECT_EQ(probe.visuals, (std::vector<XVisual>{kDeep30, kArgb32}));
  EXPECT_FALSE(ReadSetupAnswer(SetupBody(0x22, 30, {kDeep30}), 1, probe)) << "there is no second screen";
}

// The full body is 44 + 40 + 2 * 32 = 148 bytes. Steps of three try lengths from 0 to 147, the
// last just one byte short, and many cuts fall inside a field.
TEST(XDisplayTest, ACutShortSetupAnswerIsRejected) {
  const Bytes body = SetupBody(0x21, 24, {kTrue24, kArgb32});
  for (std::size_t length = 0; length < body.size(); length += 3) {
    XDisplayProbe probe;
    EXPECT_FALSE(ReadSetupAnswer(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length)), 0, probe))
        << length;
  }
}

// The answer comes from whatever listens on the socket: no answer may read outside it.
TEST(XDisplayTest, ScrambledSetupAnswersAreReadSafely) {
  const Bytes valid = SetupBody(0x21, 24, {kTrue24, kArgb32, kRgb565});
  // The fixed seed gives the same trials on each run, so a failure can be repeated.
  std::mt19937 random(3);
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes body = valid;
    // One to four bytes are overwritten at random, which can hit the counts and lengths that steer
    // the reading.
    for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
      body[random() % body.size()] = static_cast<std::uint8_t>(random());
    }
    // The new length lies between 0 and seven bytes more than before, so the body is either cut
    // short or followed by zeros.
    body.resize(random() % (body.size() + 8));
    XDisplayProbe probe;
    if (ReadSetupAnswer(body, static_cast<int>(random() % 2), probe)) {
      // A visual takes 24 bytes, so a longer list could not have come from this body.
      EXPECT_LE(probe.visuals.size(), body.size() / 24);
    }
  }
}

// The root's own visual is taken where it can be drawn on. Otherwise another visual of the screen
// may serve, as the 32-bit one does beside a 30-bit root, but the 8-bit TrueColor one does not.
TEST(XDisplayTest, TheWindowGetsAVisualItCanDrawOn) {
  struct Case {
    const char* what;
    std::uint32_t root;
    int depth;
    std::vector<XVisual> visuals;
    std::optional<std::uint32_t> chosen;
  };
  const Case cases[] = {
      {"24-bit screen: its own visual", 0x21, 24, {kTrue24, kArgb32}, 0x21},
      {"16-bit screen: its own visual", 0x23, 16, {kRgb565}, 0x23},
      {"30-bit screen: the 32-bit one beside it", 0x22, 30, {kDeep30, kArgb32}, 0x50},
      {"30-bit screen alone: none", 0x22, 30, {kDeep30}, std::nullopt},
      {"8-bit screen: none", 0x24, 8, {kPseudo8, kBgr233}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XDisplayProbe probe;
    probe.root_visual = c.root;
    probe.root_depth = c.depth;
    probe.visuals = c.visuals;
    const std::optional<XVisual> visual = DrawableVisual(probe);
    // Having no visual is a right answer in two of the cases, so presence is compared first and
    // the id only where there is one.
    ASSERT_EQ(visual.has_value(), c.chosen.has_value());
    if (visual) {
      EXPECT_EQ(visual->id, *c.chosen);
    }
  }
}

// A stand-in for an X server on a free local display number, answering each connection as told.
class FakeServer {
 public:
  // The socket is listening before the constructor returns, so a probe can connect even if the
  // thread has not reached accept yet.
  explicit FakeServer(std::function<void(int)> answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The search starts at a number taken from the process id, so that test programs running
    // together seldom meet: process 1234 starts at 8134. A number already in use makes bind fail
    // and the next one is tried.
    for (number_ = 7900 + getpid() % 1000; number_ < 9900; ++number_) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
      // The first byte of sun_path stays zero, which on Linux marks an abstract name with no file
      // behind it.
      std::memcpy(address.sun_path + 1, path.data(), path.size());  // the abstract name
      // The length counts that zero byte and the path but nothing after it, because any further
      // bytes would become part of an abstract name.
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0) break;
    }
    listen(listener_, 4);
    thread_ = std::thread([this] {
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      answer_(connection);
      close(connection);
    });
  }
  ~FakeServer() {
    // Shutting the listener down wakes a thread still waiting in accept; without that the join
    // below would not return. The join comes last, since the thread uses this object's members.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string Name() const {
    std::string name(1, ':');
    name.append(std::to_string(number_));
    return name;
  }

 private:
  std::function<void(int)> answer_;
  int listener_ = -1;
  int number_ = 0;
  std::thread thread_;
};

// Reads the client's request (12 bytes and its authorisation), then sends head and body.
void SendAnswer(int connection, std::uint8_t status, std::uint8_t reason_length, const Bytes& body) {
  Bytes head(8, 0);
  head[0] = status;
  head[1] = reason_length;
  Put16(head, 2, 11);
  // The length is sent in units of four bytes, 37 for a body of 148, so the body must be a
  // multiple of four long.
  Put16(head, 6, static_cast<int>(body.size() / 4));
  head.insert(head.end(), body.begin(), body.end());
  // With MSG_NOSIGNAL a client that has already gone gives an error here instead of a signal that
  // would end the test program.
  send(connection, head.data(), head.size(), MSG_NOSIGNAL);
}

std::function<void(int)> Answering(std::uint8_t status, std::uint8_t reason_length, Bytes body) {
  // The body is copied into the closure, which the server's thread runs after this function has
  // returned.
  return [=](int connection) {
    std::uint8_t request[12];
    // Just the fixed 12 bytes are read: the tests that use this handler pass no authorisation
    // file, so no cookie follows.
    if (recv(connection, request, sizeof request, MSG_WAITALL) != 12) return;
    SendAnswer(connection, status, reason_length, body);
  };
}

TEST(XDisplayProbeTest, AServerThatAcceptsIsSeenWithItsVisuals) {
  FakeServer server(Answering(1, 0, SetupBody(0x21, 24, {kTrue24, kArgb32})));
  const XDisplayProbe probe = ProbeXDisplay(server.Name(), "", 2.0);
  EXPECT_EQ(probe.outcome, XDisplayProbe::Outcome::Accepted) << probe.reason;
  EXPECT_EQ(probe.root_visual, 0x21U);
  EXPECT_EQ(probe.visuals.size(), 2U);
}

TEST(XDisplayProbeTest, AServerThatRefusesSaysWhy) {
  const std::string why = "No protocol specified";
  Bytes body(why.begin(), why.end());
  // The 21 characters are padded to 24 for the length in the head. The reason length stays 21,
  // which keeps the padding out of the text.
  body.resize((body.size() + 3) / 4 * 4, 0);
  FakeServer server(Answering(0, static_cast<std::uint8_t>(why.size()), body));
  const XDisplayProbe probe = ProbeXDisplay(server.Name(), "", 2.0);
  EXPECT_EQ(probe.outcome, XDisplayProbe::Outcome::Refused);
  EXPECT_EQ(probe.reason, "refused the connection: " + why);
}

TEST(XDisplayProbeTest, AServerThatNeverAnswersIsGivenUpOnAtTheDeadline) {
  FakeServer server([](int connection) {
    char ignored[64];
    // Reading on keeps the connection open, so the probe meets silence and not a hang-up. When the
    // probe closes its end, recv returns 0 and the thread can finish.
    while (recv(connection, ignored, sizeof ignored, 0) > 0) {
    }
  });
  const XDisplayProbe probe = ProbeXDisplay(server.Name(), "", 0.3);
  EXPECT_EQ(probe.outcome, XDisplayProbe::Outcome::Silent);
  EXPECT_EQ(probe.reason, "did not answer within 0.3 seconds");
}

TEST(XDisplayProbeTest, AServerThatHangsUpOrSendsGarbageIsNoDisplay) {
  {
    FakeServer server([](int) {});
    const XDisplayProbe probe = ProbeXDisplay(server.Name(), "", 2.0);
    EXPECT_EQ(probe.outcome, XDisplayProbe::Outcome::Silent);
    EXPECT_EQ(probe.reason, "closed the connection without an answer");
  }
  {
    // The head says accepted, but 16 bytes are less than the fixed 32 of a setup answer, so it
    // cannot be read and the outcome is Refused.
    FakeServer server(Answering(1, 0, Bytes(16, 0xFF)));
    const XDisplayProbe probe = ProbeXDisplay(server.Name(), "", 2.0);
    EXPECT_EQ(probe.outcome, XDisplayProbe::Outcome::Refused);
  }
}

// An authorisation file of one entry, as xauth writes it.
std::string AuthorityFile(int family, const std::string& address, const std::string& number, const Bytes& cookie) {
  std::string entry;
  const auto counted = [&](const std::string& field) {
    // This file stores its lengths high byte first, unlike the packets above: a 16-byte cookie is
    // preceded by 0 and 16.
    entry += static_cast<char>(field.size() >> 8);
    entry += static_cast<char>(field.size() & 0xFF);
    entry += field;
  };
  entry += static_cast<char>(family >> 8);
  entry += static_cast<char>(family & 0xFF);
  counted(address);
  counted(number);
  counted("MIT-MAGIC-COOKIE-1");
  counted(std::string(cookie.begin(), cookie.end()));
  const std::string path = testing::TempDir() + "display_probe_test_authority";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is handed on.
  std::ofstream(path, std::ios::binary) << entry;
  return path;
}

TEST(XDisplayProbeTest, TheCookieForThisMachinesDisplayIsSent) {
  const Bytes cookie = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Declared before the server, whose destructor joins the thread that writes to it.
  Bytes received;
  FakeServer server([&](int connection) {
    std::uint8_t request[12];
    if (recv(connection, request, sizeof request, MSG_WAITALL) != 12) return;
    const std::size_t name = static_cast<std::size_t>(request[6] | request[7] << 8);
    const std::size_t data = static_cast<std::size_t>(request[8] | request[9] << 8);
    // Name and cookie are each padded to a multiple of four. The 18-character name takes 20 bytes
    // and the cookie 16, so the cookie starts at 20 of 36.
    Bytes rest((name + 3) / 4 * 4 + (data + 3) / 4 * 4);
    if (recv(connection, rest.data(), rest.size(), MSG_WAITALL) != static_cast<ssize_t>(rest.size())) return;
    // Stored before the answer is sent, so it is in place by the time the probe has seen the
    // answer and the test compares it.
    received.assign(rest.begin() + static_cast<std::ptrdiff_t>((name + 3) / 4 * 4),
                    rest.begin() + static_cast<std::ptrdiff_t>((name + 3) / 4 * 4 + data));
    SendAnswer(connection, 1, 0, SetupBody(0x21, 24, {kTrue24}));
  });
  char host[256] = {};
  // Leaving out the last byte keeps a zero at the end even if the name is cut short.
  gethostname(host, sizeof host - 1);
  const std::string number = server.Name().substr(1);
  // The entry must carry this machine's name and the server's display number, or the probe would
  // find no cookie to send.
  const XDisplayProbe probe = ProbeXDisplay(server.Name(), AuthorityFile(256, host, number, cookie), 2.0);
  EXPECT_EQ(probe.outcome, XDisplayProbe::Outcome::Accepted) << probe.reason;
  EXPECT_EQ(received, cookie);
}

TEST(XDisplayProbeTest, NothingListeningOrABadNameIsUnreachable) {
  // Display 65000 lies above the numbers FakeServer picks from. A name that cannot be parsed ends
  // in the same outcome and not in an exception.
  EXPECT_EQ(ProbeXDisplay(":65000", "", 1.0).outcome, XDisplayProbe::Outcome::Unreachable);
  EXPECT_EQ(ProbeXDisplay("no display", "", 1.0).outcome, XDisplayProbe::Outcome::Unreachable);
}

}  // namespace
}  // namespace console
