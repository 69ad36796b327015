/*
 * Checks how the window process treats the signals that would end it, and the lines that libraries
 * write to standard error. Signal handlers and descriptor 2 belong to the whole process, so the
 * tests undo their changes, and the signal that is really raised goes to a child process.
 */
#include "console/window/exit_on_signal.h"
#include "console/window/window_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace console {
namespace {

using Handler = void (*)(int);

// With a null new action, sigaction only reports the handler and changes nothing.
Handler HandlerOf(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

TEST(WindowProcessTest, EndingSignalsAreTakenAndGivenBackButIgnoredOnesStayIgnored) {
  const Handler hang_up_before = std::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
  const Handler terminate_before = HandlerOf(SIGTERM);
  ExitOnEndingSignals();
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  for (const int taken : {SIGINT, SIGTERM, SIGQUIT}) {
    EXPECT_NE(HandlerOf(taken), SIG_DFL) << taken;
    EXPECT_NE(HandlerOf(taken), SIG_IGN) << taken;
  }
  GiveBackEndingSignals();
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(HandlerOf(SIGTERM), terminate_before);
  std::signal(SIGHUP, hang_up_before);
}

// EXPECT_EXIT runs the block in a child and checks that SIGTERM itself killed it, not an ordinary
// exit with some code.
TEST(WindowProcessTest, ATakenSignalEndsTheProcessByThatSignal) {
  EXPECT_EXIT(
      {
        ExitOnEndingSignals();
        raise(SIGTERM);
        std::_Exit(0);  // not reached
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST(WindowProcessTest, LibraryLinesGoToTheDebugLogOnlyWhileQuiet) {
  const std::string log = testing::TempDir() + "window_process_debug.log";
  std::remove(log.c_str());
  setenv("VELMORANDISTREL_DEBUG_LOG", log.c_str(), 1);
  testing::internal::CaptureStderr();
  {
    QuietStandardError quiet;
    const char line[] = "ALSA lib pcm.c: Unknown PCM default\n";
    // Written straight to the descriptor, past the C and C++ streams, so the redirection has to
    // work at that level.
    ASSERT_EQ(write(STDERR_FILENO, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
  }
  const char after[] = "the program's own line\n";
  ASSERT_EQ(write(STDERR_FILENO, after, sizeof after - 1), static_cast<ssize_t>(sizeof after - 1));
  const std::string shown = testing::internal::GetCapturedStderr();
  unsetenv("VELMORANDISTREL_DEBUG_LOG");
  std::ifstream in(log);
  std::stringstream logged;
  logged << in.rdbuf();
  EXPECT_EQ(shown, "the program's own line\n");
  EXPECT_EQ(logged.str(), "ALSA lib pcm.c: Unknown PCM default\n");
  std::remove(log.c_str());
}

}  // namespace
}  // namespace console
