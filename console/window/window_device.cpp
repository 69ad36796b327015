#include "console/window/window_device.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/display_probe.h"
#include "console/failure.h"
#include "console/system_clock.h"
#include "console/window/exit_on_signal.h"
#include "console/window/wayland_probe.h"
#include "console/window/window_paint.h"
#include "console/window/window_process.h"
#include "console/window/x_connection.h"
#include "console/window/x_window_size.h"

namespace console {

namespace {

constexpr const char* kWindowTitle = "Velmorandistrel";
constexpr std::int16_t kToneAmplitude = 8000;  // about a quarter of full scale
// How long a sound server may still hold samples it was handed; the window
// closes at once, the audio only after that, so the end of a beep is heard.
constexpr double kAudioOutputLatency = 0.05;
// How long an X display has to answer before the window gives up on it.
constexpr double kDisplayAnswerSeconds = 2.0;
// The longest a wait sleeps before it looks whether the display is still there.
constexpr double kLongestWaitSlice = 0.5;

// A Wayland compositor is asked first whether it answers at all and has what the window needs.
void UseWayland(const DisplayEnvironment& displays) {
  const std::string& name = displays.wayland_display;
  if (const std::optional<std::string> problem =
          WaylandDisplayProblem(name, displays.runtime_folder, kDisplayAnswerSeconds)) {
    throw RunTimeFailure("the display " + name + " " + *problem);
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
}

// Try only the display system that is there, so a stale display variable
// fails quietly instead of SDL probing (and complaining about) every other
// one; SDL_VIDEODRIVER in the environment still wins over the hint. An X
// display is asked first whether it answers at all (display_probe.h) and which
// of its visuals the window can draw on.
void ChooseVideoDriver(const DisplayEnvironment& displays) {
  const std::string& asked = displays.video_driver;
  const bool wayland = !displays.wayland_display.empty();
  const bool x11 = !displays.x_display.empty() && (asked.empty() || asked == "x11");
  if (!x11) {
    if (wayland && (asked.empty() || asked == "wayland")) UseWayland(displays);
    return;
  }
  const XDisplayProbe probe = ProbeXDisplay(displays.x_display, displays.x_authority, kDisplayAnswerSeconds);
  const std::string named = "the display " + displays.x_display + " ";
  switch (probe.outcome) {
    case XDisplayProbe::Outcome::Silent: throw RunTimeFailure(named + probe.reason);
    case XDisplayProbe::Outcome::Unreachable:
      if (wayland && asked.empty()) {  // a stale DISPLAY beside a Wayland session
        UseWayland(displays);
        return;
      }
      throw RunTimeFailure(named + probe.reason);
    case XDisplayProbe::Outcome::Refused:
      break;  // it answers; SDL may still be let in (another kind of authorisation), or say why not
    case XDisplayProbe::Outcome::Accepted: {
      const std::optional<XVisual> visual = DrawableVisual(probe);
      if (!visual) {
        throw RunTimeFailure(named + "has " + std::to_string(probe.root_depth) +
                             "-bit colour and no 15-, 16-, 24- or 32-bit visual the window could draw on");
      }
      if (visual->id != probe.root_visual) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", visual->id);
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
      }
      break;
    }
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
}

// Xlib's connection under the window, where the window is on X.
void* XDisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

// The size the window has on the display, where SDL may believe another
// (on X, a full-screen request nobody granted); nothing where SDL's is right.
std::optional<WindowSize> ShownSize(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return XWindowSize(info.info.x11.display, info.info.x11.window);
}

class WindowDevice final : public Device {
 public:
  explicit WindowDevice(const DisplayEnvironment& displays) : displays_(displays) {}
  ~WindowDevice() override { Close(); }

  void Open() override;
  void Show(const ShownPicture& picture) override;
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  void StartTone(int frequency, double seconds) override;
  void StopTone() override;
  void Close() noexcept override;

 private:
  [[noreturn]] static void Fail(const std::string& what);
  static void CheckDisplay();
  void OpenWindow();
  void DrawAll();
  void TakeEvents(std::vector<InputEvent>& events);
  bool EventsWaiting() const;
  void HandleEvent(const SDL_Event& event, std::vector<InputEvent>& events);
  void ToggleFullScreen();
  void TakeXEvent(const SDL_SysWMmsg& message);
  bool AudioReady();
  void CloseAudio() noexcept;

  DisplayEnvironment displays_;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  // The window's own pixels, drawn by the device: only what changed is drawn
  // and sent to the display, so a frame of moving stars costs a few hundred
  // pixels instead of scaling and presenting the whole picture.
  WindowPicture picture_;
  // On X, the wait sleeps on the connection's socket and lets SDL look at
  // its events only when something came, or a slice after it last looked.
  XConnection x_;
  double events_taken_at_ = 0;
  // Where the mouse was first seen: a screensaver ends when it moves further than a few pixels.
  std::optional<SDL_Point> pointer_origin_;
  bool audio_tried_ = false;
  SDL_AudioDeviceID audio_ = 0;
  std::vector<std::int16_t> tone_;
  double tone_audible_until_ = 0;
  AltTap alt_;
  HeldKeys held_keys_;
};

void WindowDevice::Fail(const std::string& what) {
  CheckDisplay();
  throw RunTimeFailure("the window " + what + ": " + SDL_GetError());
}

void WindowDevice::CheckDisplay() {
  if (DisplayLost()) throw RunTimeFailure("the display went away");
}

void WindowDevice::Open() {
  if (window_ != nullptr) return;  // the factory opens the window early to see that it starts
  ChooseVideoDriver(displays_);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ExitOnEndingSignals();
  QuietSdlLog();
  {
    QuietStandardError quiet;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      GiveBackEndingSignals();
      Fail("cannot start");
    }
  }
  sdl_started_ = true;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // X's own key events tell a key held from before (HeldKeys)
  try {
    OpenWindow();
  } catch (...) {
    Close();
    throw;
  }
}

void WindowDevice::OpenWindow() {
  // With no display SDL falls back on drivers that show nothing; only a test asks for those by name.
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && driver != displays_.video_driver) {
    SDL_SetError("no display to show it on");
    Fail("cannot open");
  }
  // On X11 the window's pixels go straight to the server, rectangle by
  // rectangle: by the window's own requests, or (pixels of another kind, a
  // picture shrunk) through SDL's surface. SDL would route that through OpenGL,
  // which scales and presents the whole window every frame (and on a
  // display without a GPU renders it all in software). Elsewhere, Wayland
  // say, that route is the only one, and SDL takes it.
  if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Alt+Enter leaves full screen for a window of twice the picture's height, when the desktop has room.
  constexpr int kTwiceHeight = 2 * kScreenHeight;
  constexpr int kTwiceWidth = kTwiceHeight * 4 / 3;
  SDL_Rect usable{};
  const bool roomy = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= kTwiceWidth && usable.h >= kTwiceHeight;
  QuietStandardError quiet;
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, roomy ? kTwiceWidth : 640,
                             roomy ? kTwiceHeight : 480,
                             SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) Fail("cannot open");
  void* const x_display = XDisplayOf(window_);
  WatchForDisplayLoss(x_display);
  x_ = XConnectionOf(x_display);
  OpenXWindowPicture(picture_.x, window_);
  SDL_ShowCursor(SDL_DISABLE);
  DrawAll();
}

void WindowDevice::DrawAll() {
  // Whatever a window manager did with the full-screen request (or none was
  // there to do anything), the picture is drawn for the size the window has.
  const std::optional<WindowSize> shown = ShownSize(window_);
  CheckDisplay();
  picture_.shown_width = shown ? shown->width : 0;
  picture_.shown_height = shown ? shown->height : 0;
  PaintWholeWindow(picture_, window_);
  CheckDisplay();
}

void WindowDevice::Show(const ShownPicture& picture) {
  CheckDisplay();
  PaintChanges(picture_, window_, picture);
  CheckDisplay();
}

void WindowDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  CheckDisplay();
  const std::size_t before = events.size();
  const auto slice_passed = [this](double now) { return now - events_taken_at_ >= kLongestWaitSlice; };
  const double now = MonotonicSeconds();
  const bool no_time = !(deadline - now > 0);  // a look only: what came must be seen now
  if (x_.socket < 0 || EventsWaiting() || slice_passed(now) || (no_time && XAwaitSocket(x_, 0))) TakeEvents(events);
  // Events that are no input (a redraw, the mouse) do not end the wait.
  while (events.size() == before) {
    const double remaining = deadline - MonotonicSeconds();
    if (!(remaining > 0)) return;
    // SDL goes on waiting on a connection that broke meanwhile, so a long
    // wait is taken in slices, and a display that went away is noticed soon.
    // Rounded up, so a wait never ends just short of its deadline and spins.
    const int milliseconds = static_cast<int>(std::ceil(std::min(remaining, kLongestWaitSlice) * 1000.0));
    if (x_.socket >= 0) {
      // A broken connection reads as something come: SDL's look then finds it lost.
      if (EventsWaiting() || XAwaitSocket(x_, milliseconds) || slice_passed(MonotonicSeconds())) TakeEvents(events);
      continue;
    }
    SDL_Event event;
    const int got = SDL_WaitEventTimeout(&event, milliseconds);
    CheckDisplay();
    if (got == 0) continue;
    HandleEvent(event, events);
    while (SDL_PollEvent(&event) != 0) HandleEvent(event, events);
    CheckDisplay();
  }
}

void WindowDevice::TakeEvents(std::vector<InputEvent>& events) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleEvent(event, events);
  events_taken_at_ = MonotonicSeconds();
  XSendHeldBack(x_);  // what SDL asked of the server while it looked; a show's updates wait for their answer
  CheckDisplay();
}

// Events SDL or Xlib already holds, which a sleep on the socket would not see come.
bool WindowDevice::EventsWaiting() const {
  return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || XEventsQueued(x_);
}

void WindowDevice::HandleEvent(const SDL_Event& event, std::vector<InputEvent>& events) {
  switch (event.type) {
    case SDL_QUIT: events.push_back(InputEvent::CloseRequest()); break;
    case SDL_SYSWMEVENT: TakeXEvent(*event.syswm.msg); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (event.type == SDL_KEYDOWN && !KeyPressCounts(held_keys_)) break;  // held since before the focus came
      const SDL_Keysym& key = event.key.keysym;
      const KeyOutcome outcome = TakeKey(alt_, event.type == SDL_KEYDOWN, event.key.repeat != 0, key.sym, key.mod);
      if (outcome.toggle_full_screen) ToggleFullScreen();
      if (outcome.input) events.push_back(*outcome.input);
      break;
    }
    case SDL_WINDOWEVENT:
      pointer_origin_.reset();  // the window moved, changed or came under the pointer: measure afresh
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: events.push_back(InputEvent::CloseRequest()); break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: DrawAll(); break;
        default: break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN: events.push_back(InputEvent::PointerUsed()); break;
    case SDL_MOUSEMOTION: {
      // Only a real movement counts, not a jitter. Measured in the window from
      // the first motion since it last moved or changed, so that the window
      // going full screen under a still pointer is no movement (nor is a
      // global position SDL kept from before, or lacks, as on Wayland).
      constexpr int kFewPixels = 8;
      const SDL_Point at{event.motion.x, event.motion.y};
      if (!pointer_origin_) pointer_origin_ = at;
      const int dx = at.x - pointer_origin_->x;
      const int dy = at.y - pointer_origin_->y;
      if (dx * dx + dy * dy > kFewPixels * kFewPixels) events.push_back(InputEvent::PointerUsed());
      break;
    }
    case SDL_RENDER_DEVICE_RESET:
    case SDL_RENDER_TARGETS_RESET:
      DrawAll();  // where SDL draws the window through a renderer of its own, that renderer lost it
      break;
    default: break;
  }
}

void WindowDevice::TakeXEvent(const SDL_SysWMmsg& message) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (message.subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message.msg.x11.event;
  switch (event.type) {
    case KeymapNotify: TakeKeymap(held_keys_, event.xkeymap.key_vector); break;
    case KeyPress:
    case KeyRelease: TakeXKey(held_keys_, event.type == KeyPress, event.xkey.keycode); break;
    default: TakeOtherXEvent(held_keys_); break;
  }
#else
  (void)message;
#endif
}

void WindowDevice::ToggleFullScreen() {
  const bool full_screen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_, full_screen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  SDL_ShowCursor(full_screen ? SDL_ENABLE : SDL_DISABLE);  // the pointer is there to move the window
  DrawAll();
}

bool WindowDevice::AudioReady() {
  // Opened at the first tone: most runs never beep, and an idle audio stream costs.
  if (audio_tried_) return audio_ != 0;
  audio_tried_ = true;
  QuietStandardError quiet;  // a machine without a sound device is told about it in several lines
  if (!sdl_started_ || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{};
  wanted.freq = kToneSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 512;  // about 12 ms: a short beep starts promptly
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (audio_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // no speaker: the tone is silent
    return false;
  }
  SDL_PauseAudioDevice(audio_, 0);
  return true;
}

void WindowDevice::StartTone(int frequency, double seconds) {
  if (frequency <= 0 || !(seconds > 0) || !AudioReady()) return;
  SDL_ClearQueuedAudio(audio_);
  const auto samples = static_cast<std::size_t>(std::lround(std::min(seconds, 60.0) * kToneSampleRate));
  tone_.resize(samples);
  // A square wave: the sign flips at every half period, counted in whole samples.
  for (std::size_t i = 0; i < samples; ++i) {
    const std::uint64_t half_periods = i * 2ULL * static_cast<std::uint64_t>(frequency) / kToneSampleRate;
    tone_[i] = (half_periods & 1) == 0 ? kToneAmplitude : static_cast<std::int16_t>(-kToneAmplitude);
  }
  SDL_QueueAudio(audio_, tone_.data(), static_cast<Uint32>(samples * sizeof(std::int16_t)));
  tone_audible_until_ = MonotonicSeconds() + seconds + kAudioOutputLatency;
}

void WindowDevice::StopTone() {
  if (audio_ == 0) return;
  SDL_ClearQueuedAudio(audio_);
  tone_audible_until_ = std::min(tone_audible_until_, MonotonicSeconds() + kAudioOutputLatency);
}

void WindowDevice::CloseAudio() noexcept {
  if (audio_ == 0) return;
  const double still_playing = tone_audible_until_ - MonotonicSeconds();
  if (still_playing > 0) SDL_Delay(static_cast<Uint32>(std::ceil(still_playing * 1000.0)));
  QuietStandardError quiet;
  SDL_CloseAudioDevice(audio_);
  audio_ = 0;
}

void WindowDevice::Close() noexcept {
  // With the display gone nothing of the window can be given back to it; the process ends soon.
  const bool display_lost = DisplayLost();
  if (window_ != nullptr && !display_lost) SDL_DestroyWindow(window_);  // its surface goes with it
  window_ = nullptr;
  x_ = {};
  FreeWindowPicture(picture_);
  CloseAudio();
  if (sdl_started_) {
    QuietStandardError quiet;
    if (display_lost) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
      SDL_Quit();
    }
  }
  sdl_started_ = false;
  GiveBackEndingSignals();
}

}  // namespace

std::unique_ptr<Device> MakeWindowDevice(const DisplayEnvironment& displays) {
  return std::make_unique<WindowDevice>(displays);
}

}  // namespace console

#if VELMORANDISTREL_WINDOW_MODULE_ENTRY
// The module's one export, found by name (console::kWindowModuleEntry).
extern "C" [[gnu::visibility("default")]] console::Device* velmorandistrel_make_window_device(
    const console::DisplayEnvironment& displays) {
  static_assert(std::is_same_v<decltype(&velmorandistrel_make_window_device), console::MakeWindowDeviceFunction>);
  return console::MakeWindowDevice(displays).release();
}
#endif
