// The window device itself, on SDL's dummy video driver (no display needed) and
// its disk audio driver, which writes what the speaker would play to a file.
#include "console/window/window_device.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "console/adapter.h"
#include "console/failure.h"
#include "tests/console/shown.h"

namespace console {
namespace {

// The window on SDL's dummy video driver, as SDL_VIDEODRIVER asks for it below.
DisplayEnvironment DummyVideo() {
  DisplayEnvironment displays;
  displays.video_driver = "dummy";
  return displays;
}

// Lies before any clock reading, so Wait takes what is already queued and does not linger.
constexpr double kNow = -std::numeric_limits<double>::infinity();  // a deadline already passed
constexpr double kForever = std::numeric_limits<double>::infinity();

// Gives each test a fresh device. The device is made before SetUp sets the driver variables, but
// they take effect in Open, so a test can still change them before it opens the device.
struct WindowDeviceTest : ::testing::Test {
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // Runs after tests that closed the device themselves, never opened it or stopped at a failed
  // assertion, so Close has to bear being called in any of these states.
  void TearDown() override { device->Close(); }

  // Puts a key press in SDL's queue as if the keyboard had sent it; the device sees it at its next
  // Wait. Open must come first, since it starts SDL.
  void Push(SDL_Keycode keycode, std::uint16_t modifiers, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = keycode;
    event.key.keysym.mod = modifiers;
    // SDL_PushEvent gives 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on failure. A failed ASSERT here leaves this helper, not the test that called it.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  std::vector<InputEvent> WaitFor(double deadline) {
    std::vector<InputEvent> events;
    device->Wait(deadline, events);
    return events;
  }

  std::unique_ptr<Device> device = MakeWindowDevice(DummyVideo());
};

// No pixels are read back: the test passes when the calls go through in both modes and the
// repeated Open and Close do no harm.
TEST_F(WindowDeviceTest, OpensShowsBothModesAndClosesMoreThanOnce) {
  device->Open();
  device->Open();  // the factory opens it early; the console's Open changes nothing
  EXPECT_TRUE(device->CanShowGraphics());
  Adapter adapter;
  WriteText(adapter, "hello");
  device->Show(Shown(adapter));
  SetGraphicsPages(adapter, 1, 0);
  SetPixel(adapter, 10, 10, 15);
  device->Show(Shown(adapter));
  device->Close();
  device->Close();
}

TEST_F(WindowDeviceTest, CloseBeforeOpenIsHarmless) { device->Close(); }

// SDL names the key by its unshifted letter, so the capital 'H' has to come from the modifier sent
// with it. One Wait collects all three, which lets a single comparison check the order.
TEST_F(WindowDeviceTest, KeysArriveInOrderAsPcKeys) {
  device->Open();
  Push(SDLK_h, KMOD_LSHIFT);
  Push(SDLK_i, KMOD_NONE);
  Push(SDLK_F1, KMOD_NONE);
  EXPECT_EQ(WaitFor(kNow),
            (std::vector<InputEvent>{InputEvent::Pressed(CharacterKey('H')), InputEvent::Pressed(CharacterKey('i')),
                                     InputEvent::Pressed(PcKeyFor(NamedKey::F1))}));
}

// The key is queued before the wait begins. If input did not end the wait, this test would hang,
// not fail.
TEST_F(WindowDeviceTest, AWaitForeverEndsWithTheFirstInput) {
  device->Open();
  Push(SDLK_ESCAPE, KMOD_NONE);
  EXPECT_EQ(WaitFor(kForever), std::vector<InputEvent>{InputEvent::Pressed(CharacterKey(kEscape))});
}

TEST_F(WindowDeviceTest, AHeldKeyRepeatsButAHeldShiftDoesNot) {
  device->Open();
  Push(SDLK_x, KMOD_NONE);
  Push(SDLK_x, KMOD_NONE, true);
  Push(SDLK_LSHIFT, KMOD_LSHIFT);
  Push(SDLK_LSHIFT, KMOD_LSHIFT, true);
  EXPECT_EQ(WaitFor(kNow),
            (std::vector<InputEvent>{InputEvent::Pressed(CharacterKey('x')), InputEvent::Pressed(CharacterKey('x')),
                                     InputEvent::ModifierDown()}));
}

TEST_F(WindowDeviceTest, AltEnterSwitchesFullScreenAndIsNoKey) {
  device->Open();
  // Falls back to window 1, the first number SDL gives out, when no window has the keyboard focus.
  SDL_Window* window = SDL_GetKeyboardFocus() != nullptr ? SDL_GetKeyboardFocus() : SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);  // starts full screen
  Push(SDLK_RETURN, KMOD_LALT);
  // The switch happens while Wait handles the key, so the window's flags are read only afterwards.
  EXPECT_TRUE(WaitFor(kNow).empty());
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  Push(SDLK_RETURN, KMOD_LALT);
  // If the repeat counted, the first press would go to full screen and this one straight back, and
  // the last check would find a window.
  Push(SDLK_RETURN, KMOD_LALT, true);  // holding the keys switches once
  EXPECT_TRUE(WaitFor(kNow).empty());
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
}

TEST_F(WindowDeviceTest, ClosingTheWindowIsACloseRequest) {
  device->Open();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  const std::vector<InputEvent> events = WaitFor(kForever);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), InputEvent::CloseRequest());
}

TEST_F(WindowDeviceTest, RedrawsAndMouseMovesAreNoInput) {
  device->Open();
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  // Clears the event first: its kinds share one union, and fields of the mouse event would
  // otherwise linger in the window event.
  event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_EXPOSED;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  EXPECT_TRUE(WaitFor(kNow).empty());
}

TEST_F(WindowDeviceTest, AWaitWithNothingToReadLastsUntilItsDeadline) {
  device->Open();
  // The deadline is on the device's own monotonic clock, the same one that Wait is measured by
  // below.
  const double deadline = device->MonotonicSeconds() + 0.03;
  EXPECT_TRUE(WaitFor(deadline).empty());
  EXPECT_GE(device->MonotonicSeconds(), deadline);
}

// The clocks work without Open. Two monotonic readings may be equal but never go back; the time of
// day stays below 24 * 3600 = 86400, as midnight is 0.
TEST_F(WindowDeviceTest, TheClocksMakeSense) {
  const double before = device->MonotonicSeconds();
  EXPECT_GE(device->MonotonicSeconds(), before);
  const double time_of_day = device->TimeOfDaySeconds();
  EXPECT_GE(time_of_day, 0.0);
  EXPECT_LT(time_of_day, 86400.0);
}

TEST_F(WindowDeviceTest, OpenFailsAsARunTimeFailureWhenNoVideoDriverStarts) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_THROW(device->Open(), RunTimeFailure);
  // Close must also cope with what a failed Open leaves behind, and TearDown calls it once more.
  device->Close();
}

// Holds no expectation of its own: a missing sound device must not make any of these calls throw.
TEST_F(WindowDeviceTest, WithNoAudioDeviceATonePlaysSilently) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  device->Open();
  device->StartTone(2000, 0.05);
  device->StopTone();
}

// What the disk audio driver wrote: mono 16-bit samples.
struct Recording {
  std::vector<std::int16_t> samples;

  // Splits a full-strength square wave, which jumps between far positive and far negative values,
  // from silence near zero.
  static bool Loud(std::int16_t sample) { return sample > 1000 || sample < -1000; }
  // Gives the number of samples when none is loud, while LastLoud gives 0, so first < end means
  // that there is a tone. For 0, 0, 5000, -5000, 0 they give 2 and 4, a tone of two samples.
  std::size_t FirstLoud() const {
    std::size_t i = 0;
    while (i < samples.size() && !Loud(samples[i])) ++i;
    return i;
  }
  std::size_t LastLoud() const {
    std::size_t i = samples.size();
    while (i > 0 && !Loud(samples[i - 1])) --i;
    return i;  // one past the last loud sample
  }
  // From the first loud sample to the last; 0 when there is none.
  double LoudSeconds() const {
    // Quiet stretches between the first and last loud samples count as well.
    const std::size_t first = FirstLoud();
    const std::size_t end = LastLoud();
    return end > first ? static_cast<double>(end - first) / kToneSampleRate : 0.0;
  }
};

struct ToneTest : WindowDeviceTest {
  void SetUp() override {
    // Must come first: it chooses the dummy audio driver, which the lines below replace with the
    // disk one before Open.
    WindowDeviceTest::SetUp();
    // The process id and the test's name keep tests that run side by side out of each other's
    // files.
    path = std::filesystem::temp_directory_path() /
           ("velmorandistrel-tone-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);  // a buffer a millisecond: faster than real time
    device->Open();
  }
  void TearDown() override {
    // The device is closed before its output file is removed, so the driver is no longer writing
    // to it.
    WindowDeviceTest::TearDown();
    std::filesystem::remove(path);
  }

  // Lets the driver write the given length of sound, then closes the device and reads it.
  Recording Record(double seconds) {
    // Cut to whole samples before it is turned into bytes, so the count is never half a sample.
    const auto wanted = static_cast<std::uintmax_t>(seconds * kToneSampleRate) * sizeof(std::int16_t);
    // After 20 seconds the loop gives up, and a driver that writes nothing shows up as a failed
    // expectation below instead of a hang.
    const double give_up = device->MonotonicSeconds() + 20;
    std::error_code error;
    while ((!std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) < wanted) &&
           device->MonotonicSeconds() < give_up) {
      std::vector<InputEvent> ignored;
      device->Wait(device->MonotonicSeconds() + 0.005, ignored);
    }
    // Ends the driver's writing, so the file no longer grows while it is read.
    device->Close();
    Recording recording;
    std::ifstream file(path, std::ios::binary);
    std::int16_t sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) recording.samples.push_back(sample);
    EXPECT_GE(recording.samples.size() * sizeof(std::int16_t), wanted) << "the audio driver wrote too little";
    return recording;
  }

  std::filesystem::path path;
};

TEST_F(ToneTest, TheFailureBeepIsOneTickOfA2000HzSquareWaveThenSilence) {
  // About 0.055 seconds, which holds some 110 cycles at 2000 Hz.
  constexpr double kTick = 1 / 18.2;
  device->StartTone(2000, kTick);
  const Recording recording = Record(0.5);
  const std::size_t first = recording.FirstLoud();
  const std::size_t end = recording.LastLoud();
  ASSERT_LT(first, end) << "no tone was written";

  const double seconds = static_cast<double>(end - first) / kToneSampleRate;
  EXPECT_NEAR(seconds, kTick, kTick * 0.10);

  int sign_changes = 0;
  for (std::size_t i = first; i < end; ++i) {
    // Demands a loud sample at each step, which a square wave passes; a sine would fail where it
    // crosses zero.
    ASSERT_TRUE(Recording::Loud(recording.samples[i])) << "a gap in the tone at sample " << i;
    if (i > first && (recording.samples[i] > 0) != (recording.samples[i - 1] > 0)) ++sign_changes;
  }
  // Each cycle changes sign twice. 219 changes in 0.0549 seconds give about 1994 Hz, well within
  // the 40 Hz allowed.
  const double frequency = sign_changes / 2.0 / seconds;
  EXPECT_NEAR(frequency, 2000, 2000 * 0.02);

  // Then nothing but silence.
  EXPECT_GT(recording.samples.size() - end, static_cast<std::size_t>(0.2 * kToneSampleRate));
  // Stricter than Loud: after the tone even a faint sample fails.
  for (std::size_t i = end; i < recording.samples.size(); ++i) ASSERT_EQ(recording.samples[i], 0) << i;
}

TEST_F(ToneTest, StopToneCutsATone) {
  device->StartTone(440, 10.0);
  device->StopTone();
  const Recording recording = Record(0.5);
  EXPECT_LT(recording.LoudSeconds(), 5.0);  // of ten seconds, at most what the driver had already taken
}

TEST_F(ToneTest, ANewToneReplacesTheOneSounding) {
  device->StartTone(1000, 10.0);
  device->StartTone(2000, 0.1);
  const Recording recording = Record(1.0);
  // Half of the second tone's 0.1 seconds is enough here; the upper bound rules out the ten
  // seconds of the first.
  EXPECT_GT(recording.LoudSeconds(), 0.05);
  EXPECT_LT(recording.LoudSeconds(), 5.0);
}

}  // namespace
}  // namespace console
