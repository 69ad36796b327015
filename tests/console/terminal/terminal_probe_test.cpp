/*
 * Checks how a terminal is asked what it can do and how its answers are told from typed keys, with
 * no real terminal and no real waiting. A ScriptedTerminal hands out bytes at set times on its own
 * clock; RunProbe sends the queries, awaits the answers up to a limit and then reads on frame by
 * frame, all through one InputDecoder. It gives back the features found and the events left over,
 * so a test can see both that an answer was understood and that it did not turn into a key.
 * Further tests look at the queries, and at what the environment and terminfo entries tell.
 */
#include "console/terminal/terminal_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal/terminal_input.h"

namespace console {
namespace {

// A terminal on a virtual clock: it takes the queries and sends its scripted
// bytes at their times (seconds after the queries).
struct ScriptedTerminal {
  // The pieces must stand in the order of their times, because only the next one is ever looked
  // at. A piece placed after a later one would wait behind it.
  std::vector<std::pair<double, std::string>> script;
  double clock = 0;
  std::string written;
  std::size_t next = 0;

  // The three functions hold a pointer to this terminal, so it must outlive the link and stay
  // where it is while the link is in use.
  ProbeLink Link() {
    ProbeLink link;
    link.write = [this](std::string_view bytes) { written += bytes; };
    link.now = [this] { return clock; };
    link.read_until = [this](double deadline, std::string& arrived) {
      // At most one piece is handed out per call, and the clock jumps straight to its time. If
      // nothing is due, the clock jumps to the deadline: with a piece at 0.3 and a deadline of 0.1
      // it stops at 0.1, and the piece is left for a later call.
      if (next < script.size() && script[next].first <= deadline) {
        // A piece may have been due before this call began; the larger of the two times keeps the
        // clock from running backwards.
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

// The device's way with the terminal on a virtual clock: the queries, the
// answers awaited up to give_up (as an insisting choice does), then waits of
// one frame each, as the show takes them, until the clock reaches `until`.
struct ProbeRun {
  TerminalFeatures features;
  std::vector<InputEvent> events;
  double answered_at = -1;  // when the features were all in (-1: never)
};

ProbeRun RunProbe(ScriptedTerminal& terminal, const ProbeEnvironment& environment, double give_up, double until,
                  bool want_pixel_size = false) {
  ProbeRun run;
  run.features = FeaturesFromEnvironment(environment);
  InputDecoder decoder;
  const ProbeLink link = terminal.Link();
  const std::string queries = ProbeQueries(environment, want_pixel_size);
  // Some terminals are known well enough from their name that there is nothing to ask. Then
  // nothing is written and asked is left as it was.
  if (!queries.empty()) {
    link.write(queries);
    run.features.asked = true;
    // The decoder expects a point in time. The clock still stands at 0 here, so the length of the
    // wait is also its end. It has to be set before the first read, so that even the first answer
    // may pause within a sequence.
    decoder.AwaitReplies(kRepliesAwaitedSeconds);
  }
  AwaitAnswers(link, give_up, decoder, run.features, run.events);
  if (run.features.answered) run.answered_at = terminal.clock;
  // Frames are counted from the moment the wait ended: given up at 0.1, the first ends at about
  // 0.133. Several pieces can fall into one frame, so it is read until the clock reaches its end.
  // With until at 0 no frame runs at all, and everything such a test finds must come from
  // AwaitAnswers.
  for (double frame = terminal.clock + 1.0 / 30; terminal.clock < until; frame += 1.0 / 30) {
    while (terminal.clock < frame) ReadTerminal(link, frame, decoder, run.features, run.events);
    // Looked at only once a frame is over, so the time noted can be up to a thirtieth of a second
    // after the answers came.
    if (run.answered_at < 0 && run.features.answered) run.answered_at = terminal.clock;
  }
  // Long after the last read, so that anything the decoder still holds is settled. A piece of an
  // answer that would turn into a key shows up in the events here.
  decoder.Expire(until + 10, run.events);
  return run;
}

std::vector<PcKey> KeysOf(const std::vector<InputEvent>& events) {
  std::vector<PcKey> keys;
  for (const InputEvent& event : events) keys.push_back(event.key);
  return keys;
}

// The device attributes come last, and they are what marks the answers as complete. Width and
// height differ within each size, so that a swap would show; the cell and window sizes are sent
// height first.
const char kAllAnswers[] =
    "\x1b_Gi=31;OK\x1b\\"
    "\x1b[?2026;2$y"
    "\x1b[6;20;10t\x1b[4;500;800t"
    "\x1b[?2;0;1000;800S"
    "\x1b[?1u"
    "\x1b[?62;4;22c";

void ExpectEverythingFound(const TerminalFeatures& features, const std::string& what) {
  EXPECT_TRUE(features.answered) << what;
  EXPECT_TRUE(features.synchronized_output) << what;
  EXPECT_TRUE(features.kitty_graphics) << what;
  EXPECT_TRUE(features.sixel) << what;
  EXPECT_TRUE(features.kitty_keyboard) << what;
  EXPECT_EQ(features.cell_pixel_width, 10) << what;
  EXPECT_EQ(features.cell_pixel_height, 20) << what;
  EXPECT_EQ(features.window_pixel_width, 800) << what;
  EXPECT_EQ(features.window_pixel_height, 500) << what;
  EXPECT_EQ(features.sixel_max_width, 1000) << what;
  EXPECT_EQ(features.sixel_max_height, 800) << what;
}

TEST(TerminalProbe, AnInsistingChoiceWaitsForTheAnswersUntilTheyComeOrItsTimeIsUp) {
  ScriptedTerminal silent;
  // The script is empty, so the clock simply runs to the limit. Having asked and having been
  // answered are separate facts, and only the first may be true here.
  const ProbeRun nothing = RunProbe(silent, Xterm(), kAnswerSeconds, kAnswerSeconds);
  EXPECT_TRUE(nothing.features.asked);
  EXPECT_FALSE(nothing.features.answered);
  EXPECT_FALSE(nothing.features.kitty_graphics);
  EXPECT_TRUE(nothing.events.empty());

  for (const double late : {0.002, 0.3, 0.6, 1.9}) {
    ScriptedTerminal terminal;
    terminal.script = {{late, kAllAnswers}};
    // With until at 0 no frames follow, so all of the answers have to be taken during the wait
    // itself.
    const ProbeRun run = RunProbe(terminal, Xterm(), kAnswerSeconds, 0, true);
    ExpectEverythingFound(run.features, "answers " + std::to_string(late) + " s late");
    // An exact comparison works because the clock jumps to the time of the piece and does not
    // creep up on it in steps.
    EXPECT_DOUBLE_EQ(run.answered_at, late) << "the wait ends with the answers";
    EXPECT_TRUE(run.events.empty());
  }
}

TEST(TerminalProbe, AnswersLaterThanAnyWaitAreStillTakenWhileTheShowRuns) {
  // Nothing waits for them (give_up at 0): they come in among the show's frames.
  for (const double late : {0.3, 0.6, 2.5, 6.0}) {
    ScriptedTerminal terminal;
    // The 'a' before the answers shows that keys pass while replies are still awaited, and the 'b'
    // half a second after them that nothing goes on swallowing input.
    terminal.script = {{0.2, "a"}, {late, kAllAnswers}, {late + 0.5, "b"}};
    const ProbeRun run = RunProbe(terminal, Xterm(), 0, late + 1);
    ExpectEverythingFound(run.features, "answers " + std::to_string(late) + " s late");
    EXPECT_NEAR(run.answered_at, late, 1.0 / 30);
    EXPECT_EQ(KeysOf(run.events), (std::vector<PcKey>{CharacterKey('a'), CharacterKey('b')}));
  }
}

// Every way of cutting the answers in two, the second piece coming a while
// after the first: across the insisting choice's time, across frames, and
// across a pause on the link; never a key, and all found.
TEST(TerminalProbe, AnswersInPiecesAcrossAnyDeadlineNeverBecomeKeys) {
  const std::string answers = kAllAnswers;
  // From 1 to one less than the size, so that neither piece is empty and each place within each
  // answer is tried.
  for (std::size_t cut = 1; cut < answers.size(); ++cut) {
    for (const double gap : {0.01, 0.06, 0.3, 0.9}) {
      for (const double first : {0.1, 6.0}) {  // soon, or long after anything waited for them
        // For the early start the wait ends halfway through the gap: with a gap of 0.3 it stops at
        // 0.25, between the pieces at 0.1 and 0.4. The decoder then holds half an answer, and the
        // frames have to go on with that same decoder. Comparing with 0.1 is exact, as both come
        // from the same literal.
        const double give_up = first == 0.1 ? 0.1 + gap / 2 : kAnswerSeconds;
        ScriptedTerminal terminal;
        terminal.script = {{first, answers.substr(0, cut)}, {first + gap, answers.substr(cut)}};
        const ProbeRun run = RunProbe(terminal, Xterm(), give_up, first + 2.0);
        const std::string what = "cut at " + std::to_string(cut) + ", " + std::to_string(gap) + " s apart, from " +
                                 std::to_string(first) + " s";
        EXPECT_TRUE(run.events.empty()) << what;
        EXPECT_TRUE(run.features.answered && run.features.kitty_keyboard && run.features.sixel) << what;
      }
    }
  }
}

TEST(TerminalProbe, KeysTypedWhileASlowTerminalAnswersArriveInOrderAndNoReplyBecomesAKey) {
  ScriptedTerminal terminal;
  // The mode report is cut after its number, and its end arrives together with the Esc of the next
  // answer, whose rest follows 5 ms later. 'b' shares a read with the start of an answer and 'c'
  // with the end of one. A mode value of 1 counts as support just as 2 does, keyboard flags of 0
  // still prove the keyboard protocol, and "?1;2" has no 4 and so means no sixel.
  terminal.script = {{0.010, "a"},          {0.020, "\x1b[A"}, {0.030, "\x1b[?2026;"},
                     {0.045, "1$y\x1b"},    {0.050, "[?0u"},   {0.060, "b\x1b_Gi=31;ENOENT\x1b\\"},
                     {0.090, "\x1b[?1;2cc"}};
  const ProbeRun run = RunProbe(terminal, Xterm(), kAnswerSeconds, 1.0);
  EXPECT_TRUE(run.features.answered);
  EXPECT_TRUE(run.features.synchronized_output);
  EXPECT_TRUE(run.features.kitty_keyboard);
  EXPECT_FALSE(run.features.kitty_graphics);  // it answered, but not OK
  EXPECT_FALSE(run.features.sixel);
  EXPECT_EQ(KeysOf(run.events),
            (std::vector<PcKey>{CharacterKey('a'), PcKeyFor(NamedKey::Up), CharacterKey('b'), CharacterKey('c')}));
}

TEST(TerminalProbe, KeysAfterACancelledStringAreKeysAndLaterAnswersStillCount) {
  for (const char cancel : {'\x18', '\x1a'}) {  // CAN, SUB
    ScriptedTerminal terminal;
    // The control string has no terminator, so only the cancelling byte can end it; otherwise it
    // would swallow the "xy" and the answers after it. That byte itself must not appear as a key,
    // although 0x1A typed outside a string is Ctrl+Z.
    terminal.script = {{0.01, std::string("\x1bP1$r0m") + cancel + "xy"}, {0.02, "\x1b[?1u\x1b[?62;4c"}};
    const ProbeRun run = RunProbe(terminal, Xterm(), kAnswerSeconds, 1.0);
    EXPECT_EQ(KeysOf(run.events), (std::vector<PcKey>{CharacterKey('x'), CharacterKey('y')})) << int(cancel);
    EXPECT_TRUE(run.features.answered && run.features.kitty_keyboard && run.features.sixel) << int(cancel);
  }
}

TEST(TerminalProbe, AHugeStringBeforeTheDeviceAttributesIsNoKey) {
  // A megabyte of a device control string, in the pieces a slow link cuts it into.
  const std::string huge = "\x1bP" + std::string(1 << 20, 'k') + "\x1b\\";
  ScriptedTerminal terminal;
  // The 1048580 bytes make 257 pieces, a tenth of a millisecond apart, the last of them at 0.0356
  // s. The decoder has to stay inside the string across all those reads.
  for (std::size_t at = 0; at < huge.size(); at += 4093) {
    terminal.script.emplace_back(0.01 + 0.0001 * static_cast<double>(at / 4093), huge.substr(at, 4093));
  }
  terminal.script.emplace_back(2.3, "\x1b[?62;4c");
  const ProbeRun run = RunProbe(terminal, Xterm(), kAnswerSeconds, 3.0);
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(run.features.answered);
  EXPECT_TRUE(run.features.sixel);
}

TEST(TerminalProbe, AnEscKeyIsStillAKeyOnceTheWaitForAPieceIsOver) {
  ScriptedTerminal terminal;
  terminal.script = {{0.010, "\x1b"}};
  // While answers are awaited an Esc may be the start of one, so it is held back longer. No answer
  // comes here, and it must come out as a key in the end and not be lost.
  const ProbeRun awaited = RunProbe(terminal, Xterm(), kAnswerSeconds, 3.0);
  EXPECT_EQ(KeysOf(awaited.events), std::vector<PcKey>{CharacterKey(kEscape)});

  // Once all answers are in, Esc is quick again.
  ScriptedTerminal answered;
  // The 'q' follows the Esc by 0.1 s. If the longer quiet time still held, the two would be read
  // as Alt+q, which gives 'q' alone, and the Esc would be missing.
  answered.script = {{0.005, "\x1b[?62c"}, {0.5, "\x1b"}, {0.6, "q"}};
  const ProbeRun quick = RunProbe(answered, Xterm(), kAnswerSeconds, 1.0);
  EXPECT_EQ(KeysOf(quick.events), (std::vector<PcKey>{CharacterKey(kEscape), CharacterKey('q')}));
}

TEST(TerminalProbe, ModeReportsThatDenyTheModeLeaveSynchronizedOutputOff) {
  // The values 0 and 4 deny the mode, while 1 and 2 grant it. The third answer has a granting
  // value but is about mode 2027, so the number of the mode has to be checked too.
  for (const char* answer : {"\x1b[?2026;0$y", "\x1b[?2026;4$y", "\x1b[?2027;2$y"}) {
    ScriptedTerminal terminal;
    terminal.script = {{0.001, std::string(answer) + "\x1b[?62c"}};
    const ProbeRun run = RunProbe(terminal, Xterm(), kAnswerSeconds, 0);
    EXPECT_FALSE(run.features.synchronized_output) << answer;
    EXPECT_TRUE(run.events.empty()) << answer;
  }
}

TEST(TerminalProbe, AbsurdSizesInRepliesAreBounded) {
  ScriptedTerminal terminal;
  terminal.script = {{0.001, "\x1b[6;1000000;1000000t\x1b[?2;0;65535;65535S\x1b[?62;4c"}};
  const ProbeRun run = RunProbe(terminal, Xterm(), kAnswerSeconds, 0, true);
  // A size beyond the limit is cut down to it and not thrown away, so the feature stays usable.
  EXPECT_EQ(run.features.cell_pixel_width, kLargestCellWidth);
  EXPECT_EQ(run.features.cell_pixel_height, kLargestCellHeight);
  EXPECT_EQ(run.features.sixel_max_width, kLargestPictureWidth);
  EXPECT_EQ(run.features.sixel_max_height, kLargestPictureHeight);
}

TEST(TerminalProbe, InsideAMultiplexerNoImageProtocolIsUsedNorAskedAbout) {
  ProbeEnvironment environment = Xterm();
  environment.tmux = true;
  // Both signs are set at once, and the multiplexer has to win over the kitty window.
  environment.kitty_window = true;  // passed on from the terminal tmux runs in
  EXPECT_EQ(ProbeQueries(environment, true).find("\x1b_G"), std::string::npos);
  EXPECT_EQ(ProbeQueries(environment, true).find("16t"), std::string::npos);
  EXPECT_EQ(ProbeQueries(environment, true).find("\x1b[?2;1S"), std::string::npos);
  ScriptedTerminal terminal;
  // The terminal answers although it was not asked about images. Neither the OK nor the 4 in the
  // device attributes may switch an image protocol on.
  terminal.script = {{0.001, "\x1b_Gi=31;OK\x1b\\\x1b[?62;4c"}};
  const ProbeRun run = RunProbe(terminal, environment, kAnswerSeconds, 0);
  EXPECT_EQ(run.features.family, TerminalFamily::Multiplexer);
  EXPECT_FALSE(run.features.sixel);
  EXPECT_FALSE(run.features.kitty_graphics);
}

TEST(TerminalProbe, TerminalsWhoseNameSaysEnoughAreNotAsked) {
  for (const char* term : {"linux", "st", "st-256color"}) {
    ProbeEnvironment environment;
    environment.term = term;
    ScriptedTerminal terminal;
    const ProbeRun run = RunProbe(terminal, environment, kAnswerSeconds, 0);
    EXPECT_EQ(terminal.written, "") << term;
    EXPECT_FALSE(run.features.asked) << term;
  }
}

TEST(TerminalProbe, TheBatchAsksEachQuestionOnceAndEndsWithDeviceAttributes) {
  const std::string queries = ProbeQueries(Xterm(), true);
  for (const char* query : {"\x1b_Gi=31,", "\x1b[?2026$p", "\x1b[16t", "\x1b[14t", "\x1b[?2;1S", "\x1b[?u"}) {
    const std::size_t at = queries.find(query);
    // ASSERT, because the next search starts at at + 1: for a query that was not found this wraps
    // round to 0 and says nothing about repeats.
    ASSERT_NE(at, std::string::npos) << query;
    EXPECT_EQ(queries.find(query, at + 1), std::string::npos) << query;
  }
  // The answer to this question is taken as the end of all answers, so a question placed after it
  // could be answered when the wait is already over.
  EXPECT_TRUE(queries.ends_with("\x1b[c"));
  EXPECT_EQ(ProbeQueries(Xterm(), false).find("16t"), std::string::npos);  // the kernel told the size
}

TEST(TerminalProbe, RxvtIsNotAskedWhatItWouldPrint) {
  ProbeEnvironment rxvt;
  rxvt.term = "rxvt-unicode-256color";
  const std::string queries = ProbeQueries(rxvt, true);
  // Looks for the bare introducer, so no application program command of any kind may be in the
  // batch, not just the graphics query.
  EXPECT_EQ(queries.find("\x1b_"), std::string::npos) << "rxvt shows an application program command's text";
  EXPECT_TRUE(queries.ends_with("\x1b[c"));
}

TEST(TerminalProbe, FamiliesFromTheEnvironment) {
  struct Case {
    const char* term;
    bool kitty_window;
    bool vte;
    bool screen;
    TerminalFamily family;
  };
  // "stterm" guards against taking each name that begins with "st" for that terminal, while
  // "st-256color" has to match. The rows with "xterm-256color" show which sign wins: a kitty
  // window, VTE or screen flag each counts for more than the plain xterm name.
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
  // The name alone decides here, as nothing has been set about the terminfo entry. For xterm below
  // it is the other way round: the name allows the alternate screen and the entry takes it away.
  EXPECT_FALSE(FeaturesFromEnvironment(linux_console).alternate_screen);
  ProbeEnvironment plain = Xterm();
  EXPECT_TRUE(FeaturesFromEnvironment(plain).alternate_screen);
  plain.terminfo_lacks_alternate_screen = true;
  EXPECT_FALSE(FeaturesFromEnvironment(plain).alternate_screen);
}

TEST(TerminalProbe, TerminfoEntriesAreReadForSmcup) {
  // Debian's essential terminfo entries: xterm has smcup, the Linux console has not.
  EXPECT_FALSE(TerminfoLacksAlternateScreen("xterm"));
  // Reads the terminfo database of the machine the test runs on. A missing entry gives false, so
  // this check needs the entry for "linux" to be installed.
  EXPECT_TRUE(TerminfoLacksAlternateScreen("linux"));
  EXPECT_FALSE(TerminfoLacksAlternateScreen("no-such-terminal"));  // no entry: no telling
  EXPECT_FALSE(TerminfoLacksAlternateScreen("../x/xterm"));
}

}  // namespace
}  // namespace console
