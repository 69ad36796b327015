// The floor a terminal door is measured against: a program that only replays
// recorded frames, one write and one sleep a frame, as cheaply as a program
// that shows those frames can. bench/measure records the show's frames in a
// terminal and runs this in the same kind of terminal beside it.
//
//   replay_frames FILE FRAMES_PER_SECOND
//
// FILE holds the frames one after another, each a 4-byte little-endian length
// and that many bytes. They are written to standard output in a loop, paced
// on absolute deadlines of the monotonic clock, until the program is ended.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadFrames(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + 4 <= all.size();) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(all[at + i]));
    };
    const std::uint32_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    at += 4;
    if (at + length > all.size()) break;
    frames.emplace_back(all, at, length);
    at += length;
  }
  return frames;
}

void WriteAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      std::exit(0);  // the terminal is gone: the measurement is over
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: replay_frames FILE FRAMES_PER_SECOND\n", stderr);
    return 2;
  }
  const std::vector<std::string> frames = ReadFrames(argv[1]);
  const long period = 1'000'000'000L / std::max(1, std::atoi(argv[2]));
  if (frames.empty()) {
    std::fputs("replay_frames: no frames\n", stderr);
    return 1;
  }
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (std::size_t n = 0;; n = (n + 1) % frames.size()) {
    WriteAll(frames[n]);
    next.tv_nsec += period;
    if (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
}
