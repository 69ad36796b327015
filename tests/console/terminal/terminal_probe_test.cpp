#include "console/terminal/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/terminal/terminal_input.h"

namespace console {
namespace {

// A terminal on a virtual clock: it takes the queries and sends its scripted
// bytes at their times (seconds after the queries).
struct ScriptedTerminal {
  std::vector<std::pair<double, std::string>> script;
  double clock = 0;
  std::string written;
  std::size_t next = 0;

  ProbeLink Link() {
    ProbeLink link;
    link.write = [this](std::string_view bytes) { written += bytes; };
    link.now = [this] { return clock; };
    link.read_until = [this](double deadline, std::string& arrived) {
      if (next < script.size() && script[next].first <= deadline) {
        clock = std::max(clock, script[next].first);
        arrived += script[next++].second;
      } else {
        clock = std::max(clock, deadline);
      }
      return true;
    };
    return link;
  }
};

ProbeEnvironment Xterm() {
  ProbeEnvironment environment;
  environment.term = "xterm-256color";
  return environment;
}

TerminalFeatures Probe(ScriptedTerminal& terminal, const ProbeEnvironment& environment, std::string& typed,
                       bool want_pixel_size = false) {
  return ProbeTerminal(environment, want_pixel_size, terminal.Link(), typed);
}

std::vector<PcKey> Decode(const std::string& bytes) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  for (const char byte : bytes) decoder.Feed(static_cast<std::uint8_t>(byte), 1.0, events);
  decoder.Expire(10.0, events);
  std::vector<PcKey> keys;
  for (const InputEvent& event : events) keys.push_back(event.key);
  return keys;
}

TEST(TerminalProbe, ATerminalThatAnswersNothingIsGivenUpOnAfterTheLimit) {
  ScriptedTerminal terminal;
  std::string typed;
  const TerminalFeatures features = Probe(terminal, Xterm(), typed);
  EXPECT_TRUE(features.asked);
  EXPECT_FALSE(features.answered);
  EXPECT_FALSE(features.synchronized_output);
  EXPECT_FALSE(features.kitty_graphics);
  EXPECT_FALSE(features.sixel);
  EXPECT_FALSE(features.kitty_keyboard);
  EXPECT_DOUBLE_EQ(terminal.clock, kProbeSeconds);
  EXPECT_EQ(typed, "");
}

TEST(TerminalProbe, ATerminalThatAnswersEverythingEndsTheProbeAtOnce) {
  ScriptedTerminal terminal;
  terminal.script = {{0.002,
                      "\x1b_Gi=31;OK\x1b\\"
                      "\x1b[?2026;2$y"
                      "\x1b[6;20;10t\x1b[4;500;800t"
                      "\x1b[?2;0;1000;800S"
                      "\x1b[?1u"
                      "\x1b[?62;4;22c"}};
  std::string typed;
  const TerminalFeatures features = Probe(terminal, Xterm(), typed, true);
  EXPECT_TRUE(features.answered);
  EXPECT_TRUE(features.synchronized_output);
  EXPECT_TRUE(features.kitty_graphics);
  EXPECT_TRUE(features.sixel);
  EXPECT_TRUE(features.kitty_keyboard);
  EXPECT_EQ(features.cell_pixel_width, 10);
  EXPECT_EQ(features.cell_pixel_height, 20);
  EXPECT_EQ(features.window_pixel_width, 800);
  EXPECT_EQ(features.window_pixel_height, 500);
  EXPECT_EQ(features.sixel_max_width, 1000);
  EXPECT_EQ(features.sixel_max_height, 800);
  EXPECT_DOUBLE_EQ(terminal.clock, 0.002);
  EXPECT_EQ(typed, "");
}

TEST(TerminalProbe, KeysTypedWhileASlowTerminalAnswersArriveInOrderAndNoReplyBecomesAKey) {
  ScriptedTerminal terminal;
  terminal.script = {{0.010, "a"},          {0.020, "\x1b[A"}, {0.030, "\x1b[?2026;"},
                     {0.045, "1$y\x1b"},    {0.050, "[?0u"},   {0.060, "b\x1b_Gi=31;ENOENT\x1b\\"},
                     {0.090, "\x1b[?1;2cc"}};
  std::string typed;
  const TerminalFeatures features = Probe(terminal, Xterm(), typed);
  EXPECT_TRUE(features.answered);
  EXPECT_TRUE(features.synchronized_output);
  EXPECT_TRUE(features.kitty_keyboard);
  EXPECT_FALSE(features.kitty_graphics);  // it answered, but not OK
  EXPECT_FALSE(features.sixel);
  EXPECT_EQ(typed, "a\x1b[Abc");
  EXPECT_EQ(Decode(typed),
            (std::vector<PcKey>{CharacterKey('a'), PcKeyFor(NamedKey::Up), CharacterKey('b'), CharacterKey('c')}));
}

TEST(TerminalProbe, ATerminalThatHasBegunToAnswerIsWaitedForLonger) {
  ScriptedTerminal terminal;
  terminal.script = {{0.080, "\x1b[?2026;2$y"}, {0.300, "\x1b[?63;4c"}};
  std::string typed;
  const TerminalFeatures features = Probe(terminal, Xterm(), typed);
  EXPECT_TRUE(features.answered);
  EXPECT_TRUE(features.sixel);
  EXPECT_DOUBLE_EQ(terminal.clock, 0.300);

  ScriptedTerminal too_slow;
  too_slow.script = {{0.080, "\x1b[?2026;2$y"}, {0.700, "\x1b[?63;4c"}};
  EXPECT_FALSE(Probe(too_slow, Xterm(), typed).answered);
  EXPECT_DOUBLE_EQ(too_slow.clock, kAnsweringProbeSeconds);

  ScriptedTerminal keys_only;  // keys are no answer
  keys_only.script = {{0.050, "abc"}};
  Probe(keys_only, Xterm(), typed);
  EXPECT_DOUBLE_EQ(keys_only.clock, kProbeSeconds);
}

TEST(TerminalProbe, AnEscKeyAtTheEndStaysAKey) {
  ScriptedTerminal terminal;
  terminal.script = {{0.010, "\x1b"}};
  std::string typed;
  Probe(terminal, Xterm(), typed);
  EXPECT_EQ(typed, "\x1b");
}

TEST(TerminalProbe, ModeReportsThatDenyTheModeLeaveSynchronizedOutputOff) {
  for (const char* answer : {"\x1b[?2026;0$y", "\x1b[?2026;4$y", "\x1b[?2027;2$y"}) {
    ScriptedTerminal terminal;
    terminal.script = {{0.001, std::string(answer) + "\x1b[?62c"}};
    std::string typed;
    EXPECT_FALSE(Probe(terminal, Xterm(), typed).synchronized_output) << answer;
    EXPECT_EQ(typed, "");
  }
}

TEST(TerminalProbe, InsideAMultiplexerNoImageProtocolIsUsedNorAskedAbout) {
  ProbeEnvironment environment = Xterm();
  environment.tmux = true;
  environment.kitty_window = true;  // passed on from the terminal tmux runs in
  EXPECT_EQ(ProbeQueries(environment, true).find("\x1b_G"), std::string::npos);
  EXPECT_EQ(ProbeQueries(environment, true).find("16t"), std::string::npos);
  EXPECT_EQ(ProbeQueries(environment, true).find("\x1b[?2;1S"), std::string::npos);
  ScriptedTerminal terminal;
  terminal.script = {{0.001, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c"}};
  std::string typed;
  const TerminalFeatures features = Probe(terminal, environment, typed);
  EXPECT_EQ(features.family, TerminalFamily::Multiplexer);
  EXPECT_FALSE(features.sixel);
  EXPECT_FALSE(features.kitty_graphics);
}

TEST(TerminalProbe, TerminalsWhoseNameSaysEnoughAreNotAsked) {
  for (const char* term : {"linux", "st", "st-256color"}) {
    ProbeEnvironment environment;
    environment.term = term;
    ScriptedTerminal terminal;
    std::string typed;
    const TerminalFeatures features = Probe(terminal, environment, typed);
    EXPECT_EQ(terminal.written, "") << term;
    EXPECT_FALSE(features.asked) << term;
    EXPECT_DOUBLE_EQ(terminal.clock, 0) << term;
  }
}

TEST(TerminalProbe, TheBatchAsksEachQuestionOnceAndEndsWithDeviceAttributes) {
  const std::string queries = ProbeQueries(Xterm(), true);
  for (const char* query : {"\x1b_Gi=31,", "\x1b[?2026$p", "\x1b[16t", "\x1b[14t", "\x1b[?2;1S", "\x1b[?u"}) {
    const std::size_t at = queries.find(query);
    ASSERT_NE(at, std::string::npos) << query;
    EXPECT_EQ(queries.find(query, at + 1), std::string::npos) << query;
  }
  EXPECT_TRUE(queries.ends_with("\x1b[c"));
  EXPECT_EQ(ProbeQueries(Xterm(), false).find("16t"), std::string::npos);  // the kernel told the size
}

TEST(TerminalProbe, FamiliesFromTheEnvironment) {
  struct Case {
    const char* term;
    bool kitty_window;
    bool vte;
    bool screen;
    TerminalFamily family;
  };
  const Case cases[] = {
      {"linux", false, false, false, TerminalFamily::LinuxConsole},
      {"st-256color", false, false, false, TerminalFamily::St},
      {"stterm", false, false, false, TerminalFamily::Other},
      {"rxvt-unicode-256color", false, false, false, TerminalFamily::Rxvt},
      {"xterm-kitty", false, false, false, TerminalFamily::Kitty},
      {"xterm-256color", true, false, false, TerminalFamily::Kitty},
      {"xterm-256color", false, true, false, TerminalFamily::Vte},
      {"xterm", false, false, false, TerminalFamily::Xterm},
      {"screen-256color", false, false, false, TerminalFamily::Multiplexer},
      {"xterm-256color", false, false, true, TerminalFamily::Multiplexer},
      {"tmux-256color", false, false, false, TerminalFamily::Multiplexer},
  };
  for (const Case& c : cases) {
    ProbeEnvironment environment;
    environment.term = c.term;
    environment.kitty_window = c.kitty_window;
    environment.vte = c.vte;
    environment.screen = c.screen;
    EXPECT_EQ(FamilyOf(environment), c.family) << c.term;
  }
}

TEST(TerminalProbe, TheLinuxConsoleAndEntriesWithoutSmcupHaveNoAlternateScreen) {
  ProbeEnvironment linux_console;
  linux_console.term = "linux";
  EXPECT_FALSE(FeaturesFromEnvironment(linux_console).alternate_screen);
  ProbeEnvironment plain = Xterm();
  EXPECT_TRUE(FeaturesFromEnvironment(plain).alternate_screen);
  plain.terminfo_lacks_alternate_screen = true;
  EXPECT_FALSE(FeaturesFromEnvironment(plain).alternate_screen);
}

TEST(TerminalProbe, TerminfoEntriesAreReadForSmcup) {
  // Debian's essential terminfo entries: xterm has smcup, the Linux console has not.
  EXPECT_FALSE(TerminfoLacksAlternateScreen("xterm"));
  EXPECT_TRUE(TerminfoLacksAlternateScreen("linux"));
  EXPECT_FALSE(TerminfoLacksAlternateScreen("no-such-terminal"));  // no entry: no telling
  EXPECT_FALSE(TerminfoLacksAlternateScreen("../x/xterm"));
}

TEST(TerminalProbe, RepliesArrivingAfterTheProbeAreDroppedByTheKeyDecoder) {
  EXPECT_TRUE(Decode("\x1b[?62;4c\x1b[?2026;2$y\x1b[?1u\x1b[6;20;10t\x1b_Gi=31;OK\x1b\\").empty());
}

}  // namespace
}  // namespace console
