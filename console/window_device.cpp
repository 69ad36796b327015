#include "console/window_device.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/codepage.h"
#include "console/failure.h"
#include "console/palette.h"
#include "console/picture.h"

namespace console {

PictureRect FitPicture(int area_width, int area_height) {
  if (area_width <= 0 || area_height <= 0) return {};
  // The tallest 4:3 picture that fits, its width rounded to the nearest pixel.
  const int fit_height = std::min(area_height, static_cast<int>((area_width * 3LL + 1) / 4));
  const int whole_scale = fit_height / kScreenHeight;
  const int height = whole_scale >= 2 ? whole_scale * kScreenHeight : fit_height;
  const int width = std::min(area_width, static_cast<int>((height * 4LL + 1) / 3));
  return {(area_width - width) / 2, (area_height - height) / 2, width, height};
}

namespace {

bool IsModifierKey(SDL_Keycode keycode) {
  switch (keycode) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

std::optional<NamedKey> NamedKeyFor(SDL_Keycode keycode, bool num_lock) {
  switch (keycode) {
    case SDLK_UP: return NamedKey::Up;
    case SDLK_DOWN: return NamedKey::Down;
    case SDLK_LEFT: return NamedKey::Left;
    case SDLK_RIGHT: return NamedKey::Right;
    case SDLK_HOME: return NamedKey::Home;
    case SDLK_END: return NamedKey::End;
    case SDLK_PAGEUP: return NamedKey::PageUp;
    case SDLK_PAGEDOWN: return NamedKey::PageDown;
    case SDLK_INSERT: return NamedKey::Insert;
    case SDLK_DELETE: return NamedKey::Delete;
    case SDLK_F1: return NamedKey::F1;
    case SDLK_F2: return NamedKey::F2;
    case SDLK_F3: return NamedKey::F3;
    case SDLK_F4: return NamedKey::F4;
    case SDLK_F5: return NamedKey::F5;
    case SDLK_F6: return NamedKey::F6;
    case SDLK_F7: return NamedKey::F7;
    case SDLK_F8: return NamedKey::F8;
    case SDLK_F9: return NamedKey::F9;
    case SDLK_F10: return NamedKey::F10;
    case SDLK_F11: return NamedKey::F11;
    case SDLK_F12: return NamedKey::F12;
    default: break;
  }
  if (num_lock) return std::nullopt;  // the keypad gives digits
  switch (keycode) {
    case SDLK_KP_8: return NamedKey::Up;
    case SDLK_KP_2: return NamedKey::Down;
    case SDLK_KP_4: return NamedKey::Left;
    case SDLK_KP_6: return NamedKey::Right;
    case SDLK_KP_7: return NamedKey::Home;
    case SDLK_KP_1: return NamedKey::End;
    case SDLK_KP_9: return NamedKey::PageUp;
    case SDLK_KP_3: return NamedKey::PageDown;
    case SDLK_KP_0: return NamedKey::Insert;
    case SDLK_KP_PERIOD: return NamedKey::Delete;
    default: return std::nullopt;
  }
}

// The character of a keypad key with Num Lock on, or of its operator keys.
std::optional<char> KeypadCharacter(SDL_Keycode keycode, bool num_lock) {
  switch (keycode) {
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_PLUS: return '+';
    case SDLK_KP_EQUALS: return '=';
    default: break;
  }
  if (!num_lock) return std::nullopt;
  if (keycode == SDLK_KP_0) return '0';
  if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return static_cast<char>('1' + (keycode - SDLK_KP_1));
  if (keycode == SDLK_KP_PERIOD) return '.';
  return std::nullopt;
}

// Digits and punctuation with Shift, as the US keyboard prints them on the keys.
char UsShifted(char unshifted) {
  static constexpr std::string_view kPlain = "1234567890-=[]\\;',./`";
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"<>?~";
  const std::size_t at = kPlain.find(unshifted);
  return at == std::string_view::npos ? unshifted : kShifted[at];
}

// Ctrl with a key that is not a letter: the few that make a control character on a PC.
std::optional<std::uint8_t> ControlPunctuation(char unshifted) {
  switch (unshifted) {
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case '6': return 30;
    case '-': return 31;
    case ' ': return ' ';
    default: return std::nullopt;
  }
}

}  // namespace

bool IsFullScreenToggle(std::int32_t keycode, std::uint16_t modifiers) {
  return (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER) && (modifiers & KMOD_ALT) != 0;
}

InputEvent KeyDownEvent(std::int32_t keycode, std::uint16_t modifiers) {
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool caps_lock = (modifiers & KMOD_CAPS) != 0;
  const bool num_lock = (modifiers & KMOD_NUM) != 0;
  const auto character = [](int code) { return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(code))); };

  if (IsModifierKey(keycode)) return InputEvent::ModifierDown();
  if (const std::optional<NamedKey> named = NamedKeyFor(keycode, num_lock)) {
    return InputEvent::Pressed(PcKeyFor(*named));
  }
  switch (keycode) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return character(ctrl ? 10 : kEnter);
    case SDLK_ESCAPE: return character(kEscape);
    case SDLK_BACKSPACE: return character(ctrl ? 127 : kBackspace);
    case SDLK_TAB: return character(kTab);
    default: break;
  }
  if (const std::optional<char> keypad = KeypadCharacter(keycode, num_lock)) return character(*keypad);

  if (keycode >= 'a' && keycode <= 'z') {
    if (ctrl) return character(keycode - 'a' + 1);  // Ctrl+A is 1 ... Ctrl+C is 3 ... Ctrl+Z is 26
    return character(shift != caps_lock ? keycode - 'a' + 'A' : keycode);
  }
  if (keycode >= ' ' && keycode <= '~') {
    const char plain = static_cast<char>(keycode);
    if (ctrl) {
      const std::optional<std::uint8_t> control = ControlPunctuation(plain);
      return control ? character(*control) : InputEvent::ModifierDown();
    }
    return character(shift ? UsShifted(plain) : plain);
  }
  // A layout's own letters arrive as their Unicode character.
  if ((keycode & SDLK_SCANCODE_MASK) == 0 && keycode > 127 && !ctrl) {
    if (const std::optional<std::uint8_t> code = UnicodeToCp437(static_cast<char32_t>(keycode))) {
      return character(*code);
    }
  }
  // Any other key still went down: it ends a wait for a key, but gives nothing to read.
  return InputEvent::ModifierDown();
}

namespace {

constexpr const char* kWindowTitle = "Velmorandistrel";
constexpr std::int16_t kToneAmplitude = 8000;  // about a quarter of full scale
// How long a sound server may still hold samples it was handed; the window
// closes at once, the audio only after that, so the end of a beep is heard.
constexpr double kAudioOutputLatency = 0.05;

class WindowDevice final : public Device {
 public:
  WindowDevice() = default;
  WindowDevice(const WindowDevice&) = delete;
  WindowDevice& operator=(const WindowDevice&) = delete;
  ~WindowDevice() override { Close(); }

  void Open() override;
  bool CanShowGraphics() override { return true; }
  void Show(const Adapter& adapter) override;
  double MonotonicSeconds() override;
  double TimeOfDaySeconds() override;
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  void StartTone(int frequency, double seconds) override;
  void StopTone() override;
  void Close() noexcept override;

 private:
  [[noreturn]] static void Fail(const std::string& what);
  void CreateTexture();
  void UploadPicture();
  void Redraw();
  void HandleEvent(const SDL_Event& event, std::vector<InputEvent>& events);
  void ToggleFullScreen();
  bool AudioReady();

  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint8_t> picture_;  // the last picture shown, palette indices
  std::vector<std::uint32_t> pixels_;  // the same in ARGB, as uploaded
  bool audio_tried_ = false;
  SDL_AudioDeviceID audio_ = 0;
  std::vector<std::int16_t> tone_;
  double tone_audible_until_ = 0;
};

void WindowDevice::Fail(const std::string& what) {
  throw RunTimeFailure("the window " + what + ": " + SDL_GetError());
}

void WindowDevice::Open() {
  if (window_ != nullptr) return;  // the factory opens the window early to see that it starts
  // Try only the display system that is there, so a stale display variable
  // fails quietly instead of SDL probing (and complaining about) every other one.
  // SDL_VIDEODRIVER in the environment still wins over this hint.
  const bool x11 = SDL_getenv("DISPLAY") != nullptr && *SDL_getenv("DISPLAY") != '\0';
  const bool wayland = SDL_getenv("WAYLAND_DISPLAY") != nullptr && *SDL_getenv("WAYLAND_DISPLAY") != '\0';
  if (x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail("cannot start");
  sdl_started_ = true;
  try {
    // With no display SDL falls back on drivers that show nothing; only a test asks for those by name.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
      SDL_SetError("no display to show it on");
      Fail("cannot open");
    }
    // Alt+Enter leaves full screen for a window of twice the picture's height, when the desktop has room.
    constexpr int kTwiceHeight = 2 * kScreenHeight;
    constexpr int kTwiceWidth = kTwiceHeight * 4 / 3;
    SDL_Rect usable{};
    const bool roomy =
        SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= kTwiceWidth && usable.h >= kTwiceHeight;
    const int window_width = roomy ? kTwiceWidth : 640;
    const int window_height = roomy ? kTwiceHeight : 480;
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                               window_height,
                               SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) Fail("cannot open");
    // No vsync: the star field paces its own frames.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) Fail("cannot draw");
    CreateTexture();
    SDL_ShowCursor(SDL_DISABLE);
    picture_.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
    pixels_.assign(picture_.size(), 0xFF000000U);
    UploadPicture();
    Redraw();
  } catch (...) {
    Close();
    throw;
  }
}

void WindowDevice::CreateTexture() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                               kScreenHeight);
  if (texture_ == nullptr) Fail("cannot make its picture");
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
}

void WindowDevice::UploadPicture() {
  if (SDL_UpdateTexture(texture_, nullptr, pixels_.data(), kScreenWidth * 4) != 0) Fail("cannot take the picture");
}

void WindowDevice::Redraw() {
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) Fail("lost its size");
  const PictureRect fit = FitPicture(width, height);
  const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (SDL_RenderClear(renderer_) != 0 || SDL_RenderCopy(renderer_, texture_, nullptr, &target) != 0) {
    Fail("cannot show the picture");
  }
  SDL_RenderPresent(renderer_);
}

void WindowDevice::Show(const Adapter& adapter) {
  static const std::array<std::uint32_t, 16> kArgb = [] {
    std::array<std::uint32_t, 16> argb{};
    for (std::size_t i = 0; i < argb.size(); ++i) {
      argb[i] = 0xFF000000U | static_cast<std::uint32_t>(kPalette[i].r) << 16 |
                static_cast<std::uint32_t>(kPalette[i].g) << 8 | kPalette[i].b;
    }
    return argb;
  }();
  RenderPicture(adapter, picture_);
  pixels_.resize(picture_.size());
  std::transform(picture_.begin(), picture_.end(), pixels_.begin(),
                 [](std::uint8_t index) { return kArgb[index & 15]; });
  UploadPicture();
  Redraw();
}

double WindowDevice::MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double WindowDevice::TimeOfDaySeconds() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t whole = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&whole, &local);
  const double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + std::clamp(fraction, 0.0, 0.999999);
}

void WindowDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  const std::size_t before = events.size();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) HandleEvent(event, events);
  // Events that are no input (a redraw, the mouse) do not end the wait.
  while (events.size() == before) {
    int got = 0;
    if (std::isinf(deadline) && deadline > 0) {
      got = SDL_WaitEvent(&event);
      if (got == 0) Fail("stopped taking input");
    } else {
      const double remaining = deadline - MonotonicSeconds();
      if (!(remaining > 0)) return;
      // Rounded up, so a wait never ends just short of its deadline and spins.
      const int milliseconds = static_cast<int>(std::ceil(std::min(remaining, 86400.0) * 1000.0));
      got = SDL_WaitEventTimeout(&event, milliseconds);
    }
    if (got == 0) continue;
    HandleEvent(event, events);
    while (SDL_PollEvent(&event) != 0) HandleEvent(event, events);
  }
}

void WindowDevice::HandleEvent(const SDL_Event& event, std::vector<InputEvent>& events) {
  switch (event.type) {
    case SDL_QUIT:
      events.push_back(InputEvent::CloseRequest());
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      if (IsFullScreenToggle(key.sym, key.mod)) {
        if (event.key.repeat == 0) ToggleFullScreen();
      } else if (event.key.repeat == 0 || !IsModifierKey(key.sym)) {
        events.push_back(KeyDownEvent(key.sym, key.mod));  // a held key repeats, as on a PC
      }
      break;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          events.push_back(InputEvent::CloseRequest());
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          Redraw();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_DEVICE_RESET:
      CreateTexture();
      [[fallthrough]];
    case SDL_RENDER_TARGETS_RESET:
      UploadPicture();
      Redraw();
      break;
    default:
      break;
  }
}

void WindowDevice::ToggleFullScreen() {
  const bool full_screen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_, full_screen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  SDL_ShowCursor(full_screen ? SDL_ENABLE : SDL_DISABLE);  // the pointer is there to move the window
  Redraw();
}

bool WindowDevice::AudioReady() {
  // Opened at the first tone: most runs never beep, and an idle audio stream costs.
  if (audio_tried_) return audio_ != 0;
  audio_tried_ = true;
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

void WindowDevice::Close() noexcept {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (audio_ != 0) {
    const double still_playing = tone_audible_until_ - MonotonicSeconds();
    if (still_playing > 0) SDL_Delay(static_cast<Uint32>(std::ceil(still_playing * 1000.0)));
    SDL_CloseAudioDevice(audio_);
    audio_ = 0;
  }
  if (sdl_started_) SDL_Quit();
  sdl_started_ = false;
}

}  // namespace

std::unique_ptr<Device> MakeWindowDevice() { return std::make_unique<WindowDevice>(); }

}  // namespace console

#if VELMORANDISTREL_WINDOW_MODULE_ENTRY
// The module's one export, found by name (console::kWindowModuleEntry).
extern "C" [[gnu::visibility("default")]] console::Device* velmorandistrel_make_window_device() {
  static_assert(std::is_same_v<decltype(&velmorandistrel_make_window_device), console::MakeWindowDeviceFunction>);
  return console::MakeWindowDevice().release();
}
#endif
