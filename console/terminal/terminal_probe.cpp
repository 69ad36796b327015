#include "console/terminal/terminal_probe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "console/environment.h"
#include "console/system_clock.h"
#include "console/terminal/poll_timeout.h"

namespace console {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// A name or a name with a variant ("st", "st-256color").
bool NamedOrVariant(std::string_view term, std::string_view name) {
  return term == name || StartsWith(term, std::string(name) + "-");
}

// The kitty graphics protocol's own capability query: a one-pixel image it
// only checks, answered with OK by a terminal that has the protocol.
constexpr std::string_view kKittyGraphicsQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view kSynchronizedOutputQuery = "\x1b[?2026$p";  // DECRQM for mode 2026
constexpr std::string_view kPixelSizeQueries = "\x1b[16t\x1b[14t";     // cell size, then text area size
constexpr std::string_view kSixelSizeQuery = "\x1b[?2;1S";             // XTSMGRAPHICS: the largest sixel picture
constexpr std::string_view kKittyKeyboardQuery = "\x1b[?u";
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
}  // namespace

ProbeEnvironment ProbeEnvironment::FromProcess() {
  ProbeEnvironment environment;
  environment.term = EnvironmentValue("TERM");
  environment.colorterm = EnvironmentValue("COLORTERM");
  environment.term_program = EnvironmentValue("TERM_PROGRAM");
  environment.kitty_window = EnvironmentSet("KITTY_WINDOW_ID");
  environment.vte = EnvironmentSet("VTE_VERSION");
  environment.tmux = EnvironmentSet("TMUX");
  environment.screen = EnvironmentSet("STY");
  environment.terminfo_lacks_alternate_screen = TerminfoLacksAlternateScreen(environment.term);
  return environment;
}

TerminalFamily FamilyOf(const ProbeEnvironment& environment) {
  const std::string_view term = environment.term;
  // First: a multiplexer passes on variables of the terminal it runs in.
  if (environment.tmux || environment.screen || environment.term_program == "tmux" || NamedOrVariant(term, "screen") ||
      NamedOrVariant(term, "tmux")) {
    return TerminalFamily::Multiplexer;
  }
  if (NamedOrVariant(term, "linux")) return TerminalFamily::LinuxConsole;
  if (NamedOrVariant(term, "st")) return TerminalFamily::St;
  if (StartsWith(term, "rxvt")) return TerminalFamily::Rxvt;
  if (environment.kitty_window || term == "xterm-kitty") return TerminalFamily::Kitty;
  if (environment.vte) return TerminalFamily::Vte;
  if (StartsWith(term, "xterm")) return TerminalFamily::Xterm;
  return TerminalFamily::Other;
}

TerminalFeatures FeaturesFromEnvironment(const ProbeEnvironment& environment) {
  TerminalFeatures features;
  features.family = FamilyOf(environment);
  features.alternate_screen =
      features.family != TerminalFamily::LinuxConsole && !environment.terminfo_lacks_alternate_screen;
  return features;
}

std::string ProbeQueries(const ProbeEnvironment& environment, bool want_pixel_size) {
  const TerminalFamily family = FamilyOf(environment);
  // Their names say enough: the Linux console has none of these, and st
  // would print an error for each query it does not know.
  if (family == TerminalFamily::LinuxConsole || family == TerminalFamily::St) return {};
  std::string queries;
  const bool images = family != TerminalFamily::Multiplexer;
  // rxvt shows an application program command's text; the others ignore one they do not know.
  if (images && family != TerminalFamily::Rxvt) queries += kKittyGraphicsQuery;
  queries += kSynchronizedOutputQuery;
  if (images && want_pixel_size) queries += kPixelSizeQueries;
  // xterm's own question; kitty and VTE would log it as unknown, and have no sixel anyway.
  if (images && (family == TerminalFamily::Xterm || family == TerminalFamily::Other)) queries += kSixelSizeQuery;
  queries += kKittyKeyboardQuery;
  queries += kDeviceAttributesQuery;  // answered by every terminal, and last: it ends the probe
  return queries;
}

void TakeReply(const TerminalReply& reply, TerminalFeatures& features) {
  const bool images = features.family != TerminalFamily::Multiplexer;
  const int first = reply.value[0];
  const int second = reply.value[1];
  switch (reply.kind) {
    case TerminalReply::Kind::DeviceAttributes:
      if (first != 0 && images) features.sixel = true;
      features.answered = true;
      return;
    case TerminalReply::Kind::ModeReport:
      // 1 set, 2 reset, 3 permanently set; 0 unknown and 4 permanently reset are no use.
      if (first == 2026 && second >= 1 && second <= 3) features.synchronized_output = true;
      return;
    case TerminalReply::Kind::SixelGeometry:
      features.sixel_max_width = std::min(first, kLargestPictureWidth);
      features.sixel_max_height = std::min(second, kLargestPictureHeight);
      return;
    case TerminalReply::Kind::KeyboardFlags: features.kitty_keyboard = true; return;
    case TerminalReply::Kind::CellSize:
      if (first <= 0 || second <= 0) return;
      features.cell_pixel_width = std::min(first, kLargestCellWidth);
      features.cell_pixel_height = std::min(second, kLargestCellHeight);
      return;
    case TerminalReply::Kind::TextAreaSize:
      features.window_pixel_width = first;
      features.window_pixel_height = second;
      return;
    case TerminalReply::Kind::KittyGraphics:
      if (first != 0 && images) features.kitty_graphics = true;
      return;
  }
}

bool TakeReplies(InputDecoder& decoder, TerminalFeatures& features) {
  const TerminalFeatures before = features;
  for (const TerminalReply& reply : decoder.replies()) TakeReply(reply, features);
  decoder.ClearReplies();
  return features != before;
}

bool ReadTerminal(const ProbeLink& link, double deadline, InputDecoder& decoder, TerminalFeatures& features,
                  std::vector<InputEvent>& events) {
  std::string arrived;
  if (!link.read_until(std::min(deadline, decoder.ExpiryTime()), arrived)) return false;
  const double now = link.now();
  if (arrived.empty()) {
    decoder.Expire(now, events);
    return true;
  }
  for (const char byte : arrived) decoder.FeedWaited(static_cast<std::uint8_t>(byte), now, events);
  TakeReplies(decoder, features);
  return true;
}

void AwaitAnswers(const ProbeLink& link, double give_up, InputDecoder& decoder, TerminalFeatures& features,
                  std::vector<InputEvent>& typed) {
  while (!features.answered && link.now() < give_up) {
    if (!ReadTerminal(link, give_up, decoder, features, typed)) return;
  }
}

namespace {

void WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd output{fd, POLLOUT, 0};
      if (poll(&output, 1, 100) <= 0) return;
    } else {
      return;  // the terminal went away; the device finds out on its next write
    }
  }
}

bool ReadUntil(int fd, double deadline, std::string& arrived) {
  // A deadline that has passed still gets one look at what is there.
  std::optional<timespec> timeout =
      PollTimeout(SystemMonotonicSeconds(), deadline, std::numeric_limits<double>::infinity());
  pollfd input{fd, POLLIN, 0};
  const int ready = ppoll(&input, 1, timeout ? &*timeout : nullptr, nullptr);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  if ((input.revents & POLLIN) == 0) return false;  // hung up
  char bytes[512];
  const ssize_t count = read(fd, bytes, sizeof bytes);
  if (count > 0) arrived.append(bytes, static_cast<std::size_t>(count));
  return count > 0 || (count < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace

namespace {

// The folders the terminal libraries search, in their order.
std::vector<std::string> TerminfoFolders() {
  std::vector<std::string> folders;
  if (EnvironmentSet("TERMINFO")) folders.push_back(EnvironmentValue("TERMINFO"));
  if (EnvironmentSet("HOME")) folders.push_back(EnvironmentValue("HOME") + "/.terminfo");
  const std::string listed = EnvironmentValue("TERMINFO_DIRS");
  for (std::size_t start = 0; !listed.empty() && start <= listed.size();) {
    const std::size_t end = std::min(listed.find(':', start), listed.size());
    if (end > start) folders.push_back(listed.substr(start, end - start));
    start = end + 1;
  }
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) folders.emplace_back(folder);
  return folders;
}

std::string ReadEntry(std::string_view term) {
  if (term.empty() || term.find('/') != std::string_view::npos) return {};
  static const char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const std::string letter(1, term[0]);
  const std::string hex{kHex[first >> 4], kHex[first & 15]};
  for (const std::string& folder : TerminfoFolders()) {
    for (const std::string& sub : {letter, hex}) {
      std::ifstream file(folder + "/" + sub + "/" + std::string(term), std::ios::binary);
      if (file) return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  return {};
}

int Short(const std::string& entry, std::size_t at) {
  if (at + 2 > entry.size()) return -1;
  const int value = static_cast<unsigned char>(entry[at]) | static_cast<unsigned char>(entry[at + 1]) << 8;
  return value >= 0x8000 ? value - 0x10000 : value;
}

}  // namespace

bool TerminfoLacksAlternateScreen(std::string_view term) {
  constexpr int kLegacyMagic = 0432;  // 16-bit numbers
  constexpr int kWideMagic = 01036;   // 32-bit numbers
  constexpr int kEnterCaMode = 28;    // smcup's place among the string capabilities
  const std::string entry = ReadEntry(term);
  const int magic = Short(entry, 0);
  if (magic != kLegacyMagic && magic != kWideMagic) return false;
  const int names = Short(entry, 2);
  const int booleans = Short(entry, 4);
  const int numbers = Short(entry, 6);
  const int strings = Short(entry, 8);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return false;
  std::size_t at = 12 + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<std::size_t>(numbers) * (magic == kWideMagic ? 4 : 2);
  if (strings <= kEnterCaMode) return true;
  const std::size_t offset_at = at + 2 * static_cast<std::size_t>(kEnterCaMode);
  if (offset_at + 2 > entry.size()) return false;  // cut short: no telling
  return Short(entry, offset_at) < 0;              // -1 absent, -2 cancelled
}

ProbeLink TerminalLink(int input_fd, int output_fd) {
  ProbeLink link;
  link.write = [output_fd](std::string_view bytes) { WriteFully(output_fd, bytes); };
  link.read_until = [input_fd](double deadline, std::string& arrived) {
    return ReadUntil(input_fd, deadline, arrived);
  };
  link.now = SystemMonotonicSeconds;
  return link;
}

}  // namespace console
