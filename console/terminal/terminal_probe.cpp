#include "console/terminal/terminal_probe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/system_clock.h"

namespace console {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// A name or a name with a variant ("st", "st-256color").
bool NamedOrVariant(std::string_view term, std::string_view name) {
  return term == name || StartsWith(term, std::string(name) + "-");
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The kitty graphics protocol's own capability query: a one-pixel image it
// only checks, answered with OK by a terminal that has the protocol.
constexpr std::string_view kKittyGraphicsQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view kSynchronizedOutputQuery = "\x1b[?2026$p";  // DECRQM for mode 2026
constexpr std::string_view kPixelSizeQueries = "\x1b[16t\x1b[14t";     // cell size, then text area size
constexpr std::string_view kSixelSizeQuery = "\x1b[?2;1S";             // XTSMGRAPHICS: the largest sixel picture
constexpr std::string_view kKittyKeyboardQuery = "\x1b[?u";
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
constexpr std::size_t kLongestReply = 256;

std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values;
  int value = 0;
  bool any = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 1'000'000);
      any = true;
    } else if (c == ';') {
      values.push_back(value);
      value = 0;
      any = false;
    }
  }
  if (any || !values.empty()) values.push_back(value);
  return values;
}

}  // namespace

ProbeEnvironment ProbeEnvironment::FromProcess() {
  ProbeEnvironment environment;
  environment.term = Variable("TERM");
  environment.colorterm = Variable("COLORTERM");
  environment.term_program = Variable("TERM_PROGRAM");
  environment.kitty_window = IsSet("KITTY_WINDOW_ID");
  environment.vte = IsSet("VTE_VERSION");
  environment.tmux = IsSet("TMUX");
  environment.screen = IsSet("STY");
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
  if (images) queries += kKittyGraphicsQuery;
  queries += kSynchronizedOutputQuery;
  if (images && want_pixel_size) queries += kPixelSizeQueries;
  // xterm's own question; kitty and VTE would log it as unknown, and have no sixel anyway.
  if (images && (family == TerminalFamily::Xterm || family == TerminalFamily::Other)) queries += kSixelSizeQuery;
  queries += kKittyKeyboardQuery;
  queries += kDeviceAttributesQuery;  // answered by every terminal, and last: it ends the probe
  return queries;
}

void ProbeReplies::Feed(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::Ground:
      if (byte == 0x1b) {
        sequence_.assign(1, c);
        state_ = State::Escape;
      } else {
        typed_ += c;
      }
      return;
    case State::Escape:
      if (byte == '[') {
        sequence_ += c;
        state_ = State::Csi;
      } else if (byte == '_' || byte == 'P' || byte == ']' || byte == 'X' || byte == '^') {
        sequence_ += c;
        state_ = State::String;
      } else {
        GiveBack();  // Alt with a key, or the Esc key itself
        Feed(byte);
      }
      return;
    case State::Csi:
      if (byte >= 0x20 && byte <= 0x3f && sequence_.size() < kLongestReply) {
        sequence_ += c;
      } else if (byte >= 0x40 && byte <= 0x7e) {
        sequence_ += c;
        FinishCsi();
      } else {
        GiveBack();
        Feed(byte);
      }
      return;
    case State::String:
    case State::StringEscape:
      if (state_ == State::StringEscape && byte == '\\') {
        FinishString();
      } else if (byte == 0x07) {
        FinishString();
      } else {
        state_ = byte == 0x1b ? State::StringEscape : State::String;
        if (sequence_.size() < kLongestReply) sequence_ += c;
      }
      return;
  }
}

void ProbeReplies::FinishCsi() {
  state_ = State::Ground;
  const std::string_view sequence = sequence_;
  const char final_byte = sequence.back();
  const bool is_private = sequence.size() > 3 && sequence[2] == '?';
  const std::vector<int> values = Parameters(sequence.substr(2, sequence.size() - 3));
  if (is_private && final_byte == 'c') {
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i] == 4) features_.sixel = true;
    }
    features_.answered = true;
    finished_ = true;
  } else if (is_private && final_byte == 'y' && sequence[sequence.size() - 2] == '$') {
    // 1 set, 2 reset, 3 permanently set; 0 unknown and 4 permanently reset are no use.
    if (values.size() == 2 && values[0] == 2026 && values[1] >= 1 && values[1] <= 3) {
      features_.synchronized_output = true;
    }
  } else if (is_private && final_byte == 'S' && values.size() == 4 && values[0] == 2 && values[1] == 0) {
    features_.sixel_max_width = values[2];
    features_.sixel_max_height = values[3];
  } else if (is_private && final_byte == 'u') {
    features_.kitty_keyboard = true;
  } else if (!is_private && final_byte == 't' && values.size() == 3 && (values[0] == 6 || values[0] == 4)) {
    (values[0] == 6 ? features_.cell_pixel_height : features_.window_pixel_height) = values[1];
    (values[0] == 6 ? features_.cell_pixel_width : features_.window_pixel_width) = values[2];
  } else {
    typed_ += sequence;  // a key's sequence: the decoder makes it a key
    sequence_.clear();
    return;
  }
  answering_ = true;
  sequence_.clear();
}

void ProbeReplies::FinishString() {
  state_ = State::Ground;
  // Keys never send strings: whatever it was, it was a reply.
  answering_ = true;
  const std::string_view body = std::string_view(sequence_).substr(2);
  if (sequence_[1] == '_' && StartsWith(body, "G") && body.find(";OK") != std::string_view::npos) {
    features_.kitty_graphics = true;
  }
  sequence_.clear();
}

void ProbeReplies::GiveBack() {
  typed_ += sequence_;
  sequence_.clear();
  state_ = State::Ground;
}

void ProbeReplies::Flush() {
  if (state_ == State::Escape || state_ == State::Csi) GiveBack();
  if (state_ != State::Ground) {  // a string cut off: a reply all the same
    sequence_.clear();
    state_ = State::Ground;
  }
}

TerminalFeatures ProbeTerminal(const ProbeEnvironment& environment, bool want_pixel_size, const ProbeLink& link,
                               std::string& typed) {
  TerminalFeatures features = FeaturesFromEnvironment(environment);
  const std::string queries = ProbeQueries(environment, want_pixel_size);
  if (queries.empty()) return features;
  features.asked = true;
  link.write(queries);
  ProbeReplies replies(features);
  const double asked = link.now();
  double give_up = asked + kProbeSeconds;
  std::string arrived;
  while (!replies.Finished() && link.now() < give_up) {
    arrived.clear();
    if (!link.read_until(give_up, arrived)) break;
    for (const char c : arrived) replies.Feed(static_cast<std::uint8_t>(c));
    if (replies.Answering()) give_up = asked + kAnsweringProbeSeconds;
  }
  replies.Flush();
  typed += replies.typed();
  if (features.family == TerminalFamily::Multiplexer) {
    features.kitty_graphics = false;  // the pictures would land in the wrong pane, or nowhere
    features.sixel = false;
  }
  return features;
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
  const double left = deadline - SystemMonotonicSeconds();
  if (left <= 0) return true;
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(left);
  timeout.tv_nsec = static_cast<long>(std::ceil((left - static_cast<double>(timeout.tv_sec)) * 1e9));
  if (timeout.tv_nsec >= 1'000'000'000L) {
    ++timeout.tv_sec;
    timeout.tv_nsec -= 1'000'000'000L;
  }
  pollfd input{fd, POLLIN, 0};
  const int ready = ppoll(&input, 1, &timeout, nullptr);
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
  if (IsSet("TERMINFO")) folders.push_back(Variable("TERMINFO"));
  if (IsSet("HOME")) folders.push_back(Variable("HOME") + "/.terminfo");
  const std::string listed = Variable("TERMINFO_DIRS");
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
