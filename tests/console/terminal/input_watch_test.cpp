/*
 * Puts InputWatch on real pipes and asks, without blocking, what is ready. Each case gets fresh
 * pipes and a fresh watch, started on the read ends before the case acts on the write ends, so
 * what Wait tells comes from that act alone. The table runs once through epoll and once through
 * ppoll, and both must answer alike. A regular file then forces the fall back to ppoll.
 */
#include "console/terminal/input_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace console {
namespace {

// A pipe each for the input and the wake, closed at the end.
struct Pipes {
  Pipes() {
    EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(wake, O_CLOEXEC | O_NONBLOCK), 0);
  }
  ~Pipes() {
    for (int fd : {input[0], input[1], wake[0], wake[1]}) {
      // A case that closes an end itself sets it to -1; closing the old number again could hit a
      // descriptor opened since.
      if (fd >= 0) close(fd);
    }
  }
  int input[2] = {-1, -1};
  int wake[2] = {-1, -1};
};

constexpr timespec kNoWait{0, 0};  // a look at what is there: nothing here ever blocks

TEST(InputWatch, TellsWhatIsReadyTheSameWithEpollAsWithPpoll) {
  struct Case {
    const char* what;
    std::function<void(Pipes&)> act;
    bool input, woken, timed_out;
  };
  const Case cases[] = {
      {"nothing", [](Pipes&) {}, false, false, true},
      {"a key", [](Pipes& p) { ASSERT_EQ(write(p.input[1], "x", 1), 1); }, true, false, false},
      {"a signal's wake", [](Pipes& p) { ASSERT_EQ(write(p.wake[1], "!", 1), 1); }, false, true, false},
      {"both",
       [](Pipes& p) {
         ASSERT_EQ(write(p.input[1], "x", 1), 1);
         ASSERT_EQ(write(p.wake[1], "!", 1), 1);
       },
       true, true, false},
      {"the input's end: a read finds it",
       [](Pipes& p) {
         close(p.input[1]);
         p.input[1] = -1;
       },
       true, false, false},
  };
  for (const bool epoll : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (epoll ? ", epoll" : ", ppoll"));
      Pipes pipes;
      InputWatch watch;
      watch.Watch(pipes.input[0], pipes.wake[0], epoll);
      EXPECT_EQ(watch.uses_epoll(), epoll);
      c.act(pipes);
      const InputWatch::Ready ready = watch.Wait(&kNoWait);
      EXPECT_FALSE(ready.failed);
      EXPECT_EQ(ready.input, c.input);
      EXPECT_EQ(ready.woken, c.woken);
      EXPECT_EQ(ready.timed_out, c.timed_out);
    }
  }
}

TEST(InputWatch, AnInputEpollCannotWatchIsWatchedWithPpoll) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Pipes pipes;
  InputWatch watch;
  // epoll_ctl refuses regular files, so although no way is asked for here, the watch has to end up
  // on ppoll.
  watch.Watch(fileno(file), pipes.wake[0]);
  EXPECT_FALSE(watch.uses_epoll());
  EXPECT_TRUE(watch.Wait(&kNoWait).input);  // a file is always ready: its end is there to read
  std::fclose(file);
}

}  // namespace
}  // namespace console
