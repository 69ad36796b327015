/*
 * Finds out whether an X server lets this program in and which visuals its screen has, by speaking
 * the opening of the X protocol over a plain socket. ProbeXDisplay parses the display name,
 * connects, sends a setup request with the cookie from the authority file and reads the answer
 * into an XDisplayProbe. One deadline, fixed before connecting, is handed to every connect, send
 * and receive, so the steps share it. DrawableVisual then works on the filled probe alone.
 */
#include "console/display_probe.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>

#include "console/probe_socket.h"

namespace console {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kCookieName = "MIT-MAGIC-COOKIE-1";

int ConnectLocal(int number, double deadline) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  // The abstract socket first, as Xlib does on Linux, then the one in the file system.
  for (const bool abstract : {true, false}) {
    // Zeroed, so that the abstract form keeps its leading zero byte and the file form its ending
    // one.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name ends where the length says, so a zero must not be counted there; a file
    // path counts its ending zero. For display 0 the 17-character path gives 2 + 1 + 17 or 2 + 17
    // + 1, 20 bytes either way.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ConnectBy(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
    if (fd >= 0) return fd;
  }
  return -1;
}

int ConnectTcp(const std::string& host, int number, double deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Display n listens on port 6000 + n, so display 1 is port 6001. On failure there is no list to
  // free.
  if (getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // Tries the host's addresses in turn until one connects; the list must outlive the loop, as each
  // attempt reads its address from it.
  for (const addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = ConnectBy(at->ai_family, at->ai_addr, at->ai_addrlen, deadline);
  }
  freeaddrinfo(found);
  return fd;
}

// The authorisation file's entries are a family and four counted fields; the
// family and each count are two bytes, most significant first.
struct Cookie {
  std::string name;
  Bytes data;
};

constexpr int kFamilyLocal = 256;   // this machine, by its host name
constexpr int kFamilyWild = 65535;  // any address

// The cookie for the display: for a local one an entry of this machine's name
// (or of any address); for one over the network the first of its number.
std::optional<Cookie> FindCookie(const XDisplayAddress& display, std::string_view authority_file) {
  if (authority_file.empty()) return std::nullopt;
  // A file that cannot be opened reads as empty, which ends in no cookie, and the request then
  // goes out without one.
  std::ifstream in(std::string(authority_file), std::ios::binary);
  const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::size_t at = 0;
  // Reads one counted field and moves past it: the bytes 0, 18 announce 18 bytes of content. False
  // means the file ends too early, and the caller stops there, since the next entry's start is
  // unknown.
  const auto field = [&](Bytes& out) {
    if (at + 2 > all.size()) return false;
    const std::size_t length = static_cast<std::size_t>(all[at] << 8 | all[at + 1]);
    at += 2;
    if (at + length > all.size()) return false;
    out.assign(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    return true;
  };
  const auto text = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
  while (at + 2 <= all.size()) {
    const int family = all[at] << 8 | all[at + 1];
    at += 2;
    Bytes address, number, name, data;
    if (!field(address) || !field(number) || !field(name) || !field(data)) break;
    const bool this_machine = family == kFamilyWild || (family == kFamilyLocal && text(address) == host);
    // An entry without a number fits every display. Other kinds of cookie are passed over, as only
    // this one can be sent as it stands.
    if ((number.empty() || text(number) == std::to_string(display.number)) && text(name) == kCookieName &&
        (this_machine || !display.host.empty())) {
      return Cookie{std::string(kCookieName), data};
    }
  }
  return std::nullopt;
}

void AppendPadded(Bytes& out, const Bytes& data) {
  out.insert(out.end(), data.begin(), data.end());
  // Fills up to a multiple of four: 18 bytes get 2 zeros, and the outer remainder makes 16 bytes
  // get none instead of 4.
  out.resize(out.size() + (4 - data.size() % 4) % 4, 0);
}

// The counts give the lengths before padding. With the 18-byte name and a 16-byte cookie the
// request is 12 + 20 + 16 = 48 bytes; without a cookie, just the first 12.
Bytes SetupRequest(const std::optional<Cookie>& cookie) {
  const Bytes name = cookie ? Bytes(cookie->name.begin(), cookie->name.end()) : Bytes{};
  const Bytes data = cookie ? cookie->data : Bytes{};
  // 'l': little-endian, protocol 11.0, the lengths of the authorisation's name and data.
  Bytes request = {'l',
                   0,
                   11,
                   0,
                   0,
                   0,
                   static_cast<std::uint8_t>(name.size() & 0xFF),
                   static_cast<std::uint8_t>(name.size() >> 8),
                   static_cast<std::uint8_t>(data.size() & 0xFF),
                   static_cast<std::uint8_t>(data.size() >> 8),
                   0,
                   0};
  AppendPadded(request, name);
  AppendPadded(request, data);
  return request;
}

// Low byte first, the order the request's 'l' asks the server to answer in. Neither this nor Half
// checks bounds: the caller must have done so.
std::uint32_t Word(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
int Half(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

void Exchange(int fd, const XDisplayAddress& address, std::string_view authority_file, double timeout_seconds,
              double deadline, XDisplayProbe& probe) {
  // Set beforehand, so that the early returns below need only change the reason when the server
  // hung up.
  probe.outcome = XDisplayProbe::Outcome::Silent;
  probe.reason = "did not answer within " + Seconds(timeout_seconds);
  Bytes head;
  bool hung_up = false;
  if (!SendAll(fd, SetupRequest(FindCookie(address, authority_file)), deadline, hung_up)) {
    if (hung_up) probe.reason = "closed the connection without an answer";
    return;
  }
  if (!ReceiveAll(fd, head, 8, deadline, hung_up)) {
    if (hung_up) probe.reason = "closed the connection without an answer";
    return;
  }
  Bytes body;
  // The head's last two bytes count the rest in units of four bytes: 100 means 400 more.
  if (!ReceiveAll(fd, body, static_cast<std::size_t>(Half(head, 6)) * 4, deadline, hung_up)) {
    if (hung_up) probe.reason = "closed the connection in the middle of its answer";
    return;
  }
  if (head[0] != 1) {  // Failed (a reason follows) or Authenticate
    probe.outcome = XDisplayProbe::Outcome::Refused;
    // Only a Failed answer carries its reason's length in the second byte; it is cut to the body,
    // so a wrong length cannot read past the end.
    const std::size_t length = head[0] == 0 ? std::min<std::size_t>(head[1], body.size()) : 0;
    probe.reason = "refused the connection";
    if (length > 0)
      probe.reason += ": " + std::string(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
    return;
  }
  if (!ReadSetupAnswer(body, address.screen, probe)) {
    probe.outcome = XDisplayProbe::Outcome::Refused;
    probe.reason = "gave an answer that is not X";
    return;
  }
  probe.outcome = XDisplayProbe::Outcome::Accepted;
  probe.reason.clear();
}

}  // namespace

std::optional<XDisplayAddress> ParseXDisplayName(std::string_view name) {
  // The last colon separates the number, so a host may contain colons itself. "box:10.2" is host
  // box, display 10, screen 2; ":0" is this machine, screen 0.
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  XDisplayAddress address;
  address.host = std::string(name.substr(0, colon));
  if (address.host == "unix") address.host.clear();
  // Socket paths and the double-colon form ("box::0") are not supported.
  if (!address.host.empty() && (address.host.front() == '/' || address.host.back() == ':')) return std::nullopt;
  std::string_view rest = name.substr(colon + 1);
  const std::size_t dot = rest.find('.');
  const std::string_view number = rest.substr(0, dot);
  const std::string_view screen = dot == std::string_view::npos ? std::string_view("0") : rest.substr(dot + 1);
  const auto whole = [](std::string_view digits, int& out) {
    // Five digits at most keep the value within an int; an empty part fails, so ":0." is no
    // display name.
    if (digits.empty() || digits.size() > 5) return false;
    out = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  if (!whole(number, address.number) || !whole(screen, address.screen)) return std::nullopt;
  return address;
}

// Walks the variable-length answer to the wanted screen. The probe is written only once that
// screen has been read whole, so a false return leaves it as it was.
bool ReadSetupAnswer(const std::vector<std::uint8_t>& body, int screen, XDisplayProbe& probe) {
  if (body.size() < 32) return false;
  const std::size_t vendor_length = static_cast<std::size_t>(Half(body, 16));
  const int screens = body[20];
  const std::size_t formats = body[21];
  // The screens follow 32 fixed bytes, the padded vendor name and 8 bytes for each format: a
  // 22-byte name and 7 formats give 32 + 22 + 2 + 56 = 112.
  std::size_t at = 32 + vendor_length + (4 - vendor_length % 4) % 4 + 8 * formats;
  if (screen >= screens) return false;
  // Earlier screens must be walked too, as their size depends on their depths and visuals.
  for (int index = 0; index <= screen; ++index) {
    if (at + 40 > body.size()) return false;
    const std::uint32_t root_visual = Word(body, at + 32);
    const int root_depth = body[at + 38];
    const int depths = body[at + 39];
    at += 40;
    std::vector<XVisual> visuals;
    for (int d = 0; d < depths; ++d) {
      if (at + 8 > body.size()) return false;
      const int depth = body[at];
      const int count = Half(body, at + 2);
      at += 8;
      // Checks all of this depth's visuals at once, 24 bytes each, so the loop below can read
      // without further checks.
      if (at + 24 * static_cast<std::size_t>(count) > body.size()) return false;
      for (int v = 0; v < count; ++v, at += 24) {
        visuals.push_back(
            {Word(body, at), depth, body[at + 4], Word(body, at + 8), Word(body, at + 12), Word(body, at + 16)});
      }
    }
    if (index == screen) {
      probe.root_visual = root_visual;
      probe.root_depth = root_depth;
      probe.visuals = std::move(visuals);
    }
  }
  return true;
}

XDisplayProbe ProbeXDisplay(std::string_view display_name, std::string_view authority_file, double timeout_seconds) {
  XDisplayProbe probe;
  const std::optional<XDisplayAddress> address = ParseXDisplayName(display_name);
  if (!address) {
    probe.reason = "is not a display name";
    return probe;
  }
  const auto deadline = DeadlineIn(timeout_seconds);
  // Neither early return sets an outcome, only a reason, so the outcome keeps its initial value.
  const int fd = address->host.empty() ? ConnectLocal(address->number, deadline)
                                       : ConnectTcp(address->host, address->number, deadline);
  if (fd < 0) {
    probe.reason = "cannot be reached";
    return probe;
  }
  Exchange(fd, *address, authority_file, timeout_seconds, deadline, probe);
  close(fd);
  return probe;
}

std::optional<XVisual> DrawableVisual(const XDisplayProbe& probe) {
  const auto eight_bit = [](const XVisual& v) {
    const std::uint32_t masks[] = {v.red_mask, v.green_mask, v.blue_mask};
    for (const std::uint32_t mask : masks) {
      // The zero test must come first, as shifting 32 bits by 32 is undefined. 0xFF0000 moves down
      // 16 places to 0xFF and passes; a ten-bit mask leaves 0x3FF and fails.
      if (mask == 0 || mask >> std::countr_zero(mask) != 0xFF) return false;
    }
    return true;
  };
  const auto sixteen_bit = [](const XVisual& v) {
    return (v.depth == 16 && v.red_mask == 0xF800 && v.green_mask == 0x07E0 && v.blue_mask == 0x001F) ||
           (v.depth == 15 && v.red_mask == 0x7C00 && v.green_mask == 0x03E0 && v.blue_mask == 0x001F);
  };
  constexpr int kTrueColor = 4;
  // The root window's own visual comes first, and only here do 15 and 16 bits count.
  for (const XVisual& visual : probe.visuals) {
    if (visual.id != probe.root_visual || visual.visual_class != kTrueColor) continue;
    if (((visual.depth == 24 || visual.depth == 32) && eight_bit(visual)) || sixteen_bit(visual)) return visual;
  }
  // Depth is the outer loop, so a 24-bit visual wins even when a 32-bit one is listed before it.
  for (const int depth : {24, 32}) {
    for (const XVisual& visual : probe.visuals) {
      if (visual.depth == depth && visual.visual_class == kTrueColor && eight_bit(visual)) return visual;
    }
  }
  return std::nullopt;
}

}  // namespace console
