#include "console/hack/stop_on_signal.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

namespace console {
namespace {

void OnSignalForTest(int) {}

bool Blocked(int signal) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

void (*HandlerOf(int signal))(int) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// In a child process: an ending signal is taken where it comes, not at a later
// wait, even when the caller had it blocked. The old handling (a flag, taken
// at the next wait) let raise return and the child exit with 3.
TEST(StopSignalsDeathTest, AnEndingSignalEndsTheProcessAtOnceWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const bool caller_blocked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << (caller_blocked ? ", blocked before" : ""));
      EXPECT_EXIT(
          {
            if (caller_blocked) {
              sigset_t ending;
              sigemptyset(&ending);
              sigaddset(&ending, signal);
              sigprocmask(SIG_BLOCK, &ending, nullptr);
            }
            StopSignals stop;
            stop.Take();
            raise(signal);
            raise(signal);  // a second finds the same ending
            _exit(3);
          },
          testing::ExitedWithCode(0), "");
    }
  }
}

TEST(StopSignalsTest, GiveBackRestoresTheHandlingAndTheMask) {
  struct sigaction mine {};
  mine.sa_handler = OnSignalForTest;
  sigemptyset(&mine.sa_mask);
  struct sigaction term_before {
  }, int_before{};
  sigaction(SIGTERM, &mine, &term_before);
  sigaction(SIGINT, nullptr, &int_before);
  sigset_t interrupt, mask_before;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &mask_before);
  {
    StopSignals stop;
    stop.Take();
    EXPECT_FALSE(Blocked(SIGINT)) << "let through for the run";
    EXPECT_NE(HandlerOf(SIGTERM), &OnSignalForTest);
    stop.GiveBack();
    EXPECT_TRUE(Blocked(SIGINT));
    EXPECT_EQ(HandlerOf(SIGTERM), &OnSignalForTest);
    EXPECT_EQ(HandlerOf(SIGINT), int_before.sa_handler);
    stop.Take();
  }  // and given back at its end
  EXPECT_TRUE(Blocked(SIGINT));
  EXPECT_EQ(HandlerOf(SIGTERM), &OnSignalForTest);
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(SIGTERM, &term_before, nullptr);
}

// A deadline left running would end a hack that is drawing well, two seconds in.
TEST(DisplayDeadlineTest, ItsEndStopsTheTimerAndGivesBackTheAlarm) {
  struct sigaction mine {
  }, before{};
  mine.sa_handler = OnSignalForTest;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGALRM, &mine, &before);
  {
    const DisplayDeadline deadline(5, "never written\n");
    itimerval running{};
    getitimer(ITIMER_REAL, &running);
    EXPECT_GT(running.it_value.tv_sec + running.it_value.tv_usec, 0);
    EXPECT_NE(HandlerOf(SIGALRM), &OnSignalForTest);
  }
  itimerval stopped{};
  getitimer(ITIMER_REAL, &stopped);
  EXPECT_EQ(stopped.it_value.tv_sec, 0);
  EXPECT_EQ(stopped.it_value.tv_usec, 0);
  EXPECT_EQ(HandlerOf(SIGALRM), &OnSignalForTest);
  sigaction(SIGALRM, &before, nullptr);
}

}  // namespace
}  // namespace console
