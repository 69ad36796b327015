#include "console/window/window_device.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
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
  // Takes the window's surface (a new one after a resize); true when it is
  // not the one the picture was last drawn on, so everything is drawn again.
  bool TakeSurface();
  // The whole window: black around the picture, the picture, all shown.
  void DrawAll();
  // Source pixels [first, end) of picture row y onto the surface; the rectangle they cover.
  SDL_Rect PaintSpan(int y, int first, int end);
  void HandleEvent(const SDL_Event& event, std::vector<InputEvent>& events);
  void ToggleFullScreen();
  bool AudioReady();

  // Rectangles per frame beyond which one update of the whole window is cheaper.
  static constexpr std::size_t kMostRectangles = 512;
  // Unchanged pixels between two changed ones that still join them into one rectangle.
  static constexpr int kJoinGap = 8;

  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  // The window's own pixels, drawn by the device: only what changed is drawn
  // and sent to the display, so a frame of moving stars costs a few hundred
  // pixels instead of scaling and presenting the whole picture.
  SDL_Surface* surface_ = nullptr;
  int surface_width_ = 0;
  int surface_height_ = 0;
  PictureRect fit_{};
  std::array<std::uint32_t, 16> surface_colours_{};  // the palette in the surface's pixel format
  // The first window column (row) of each picture column (row), from the picture's left (top) edge;
  // the last entry is the picture's width (height).
  std::array<int, kScreenWidth + 1> column_starts_{};
  std::array<int, kScreenHeight + 1> row_starts_{};
  std::vector<std::uint8_t> picture_;       // what the window shows, palette indices
  std::vector<std::uint8_t> text_picture_;  // a text screen drawn through the font
  std::vector<SDL_Rect> changed_;           // this frame's rectangles, room for kMostRectangles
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
    // On X11 the window's pixels go straight to the server (shared memory),
    // rectangle by rectangle. SDL would otherwise route them through OpenGL,
    // which scales and presents the whole window every frame (and on a
    // display without a GPU renders it all in software). Elsewhere, Wayland
    // say, that route is the only one, and SDL takes it.
    if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
    SDL_ShowCursor(SDL_DISABLE);
    // Everything a frame needs is made here, so showing a frame allocates nothing.
    picture_.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
    text_picture_.assign(picture_.size(), 0);
    changed_.reserve(kMostRectangles);
    DrawAll();
  } catch (...) {
    Close();
    throw;
  }
}

bool WindowDevice::TakeSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) Fail("cannot draw");
  if (surface == surface_ && surface->w == surface_width_ && surface->h == surface_height_) return false;
  surface_ = surface;
  surface_width_ = surface->w;
  surface_height_ = surface->h;
  fit_ = FitPicture(surface->w, surface->h);
  for (std::size_t i = 0; i < surface_colours_.size(); ++i) {
    surface_colours_[i] = SDL_MapRGB(surface->format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
  }
  // Nearest neighbour: a window pixel shows the picture pixel under its centre.
  auto starts = [](auto& table, int pixels, int size) {
    int at = 0;
    for (int pixel = 0; pixel <= pixels; ++pixel) {
      while (at < size && (2LL * at + 1) * pixels / (2LL * size) < pixel) ++at;
      table[static_cast<std::size_t>(pixel)] = at;
    }
  };
  starts(column_starts_, kScreenWidth, fit_.width);
  starts(row_starts_, kScreenHeight, fit_.height);
  return true;
}

SDL_Rect WindowDevice::PaintSpan(int y, int first, int end) {
  const int left = column_starts_[static_cast<std::size_t>(first)];
  const int right = column_starts_[static_cast<std::size_t>(end)];
  const int top = row_starts_[static_cast<std::size_t>(y)];
  const int bottom = row_starts_[static_cast<std::size_t>(y) + 1];
  const SDL_Rect rect{fit_.x + left, fit_.y + top, right - left, bottom - top};
  if (rect.w <= 0 || rect.h <= 0) return rect;
  const int bytes = surface_->format->BytesPerPixel;
  auto* pixels = static_cast<std::uint8_t*>(surface_->pixels);
  std::uint8_t* line = pixels + static_cast<std::ptrdiff_t>(rect.y) * surface_->pitch +
                       static_cast<std::ptrdiff_t>(rect.x) * bytes;
  const std::uint8_t* source = &picture_[static_cast<std::size_t>(y) * kScreenWidth];
  std::uint8_t* out = line;
  for (int x = first; x < end; ++x) {
    const std::uint32_t colour = surface_colours_[source[x] & 15U];
    const int width = column_starts_[static_cast<std::size_t>(x) + 1] - column_starts_[static_cast<std::size_t>(x)];
    for (int i = 0; i < width; ++i, out += bytes) {
      if (bytes == 4) {
        std::memcpy(out, &colour, 4);
      } else if (bytes == 2) {
        const auto narrow = static_cast<std::uint16_t>(colour);
        std::memcpy(out, &narrow, 2);
      } else {
        std::memcpy(out, &colour, static_cast<std::size_t>(bytes));  // little-endian 24-bit and 8-bit
      }
    }
  }
  // The picture's lines are two or more window lines tall: the rest are copies of the first.
  for (int row = 1; row < rect.h; ++row) {
    std::memcpy(line + static_cast<std::ptrdiff_t>(row) * surface_->pitch, line,
                static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(bytes));
  }
  return rect;
}

void WindowDevice::DrawAll() {
  TakeSurface();
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) Fail("cannot draw");
  SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
  for (int y = 0; y < kScreenHeight; ++y) PaintSpan(y, 0, kScreenWidth);
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  if (SDL_UpdateWindowSurface(window_) != 0) Fail("cannot show the picture");
}

namespace {

// The first pixel at or after from where two picture rows differ; kScreenWidth when none does.
int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int from) {
  int x = from;
  for (; x + 8 <= kScreenWidth; x += 8) {  // eight pixels a compare: most of a row is unchanged
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    std::memcpy(&left, a + x, 8);
    std::memcpy(&right, b + x, 8);
    if (const std::uint64_t differ = left ^ right; differ != 0) {
      const int byte = std::endian::native == std::endian::little ? std::countr_zero(differ) / 8
                                                                  : std::countl_zero(differ) / 8;
      return x + byte;
    }
  }
  for (; x < kScreenWidth; ++x) {
    if (a[x] != b[x]) return x;
  }
  return kScreenWidth;
}

}  // namespace

void WindowDevice::Show(const Adapter& adapter) {
  const std::uint8_t* shown = nullptr;
  if (adapter.mode == DisplayMode::Text) {
    RenderTextScreen(adapter.text, text_picture_);
    shown = text_picture_.data();
  } else {
    const GraphicsPage& page = ShownPage(adapter);
    if (page.size() != picture_.size()) return;  // no page yet: nothing to show
    shown = page.data();
  }
  if (TakeSurface()) {  // resized since the last frame: all of it is new
    std::memcpy(picture_.data(), shown, picture_.size());
    DrawAll();
    return;
  }
  // Only the pixels that changed are drawn and sent, a row's changes joined
  // into runs; a mostly new picture goes as one update of the whole window.
  changed_.clear();
  bool whole_window = false;
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) Fail("cannot draw");
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * kScreenWidth;
    std::uint8_t* old_row = &picture_[offset];
    const std::uint8_t* new_row = shown + offset;
    if (std::memcmp(old_row, new_row, kScreenWidth) == 0) continue;
    for (int first = FirstDifference(old_row, new_row, 0); first < kScreenWidth;) {
      int last = first;  // the last changed pixel of the run
      int next = FirstDifference(old_row, new_row, last + 1);
      while (next < kScreenWidth && next - last <= kJoinGap) {
        last = next;
        next = FirstDifference(old_row, new_row, last + 1);
      }
      const int end = last + 1;
      std::memcpy(old_row + first, new_row + first, static_cast<std::size_t>(end - first));
      const SDL_Rect rect = PaintSpan(y, first, end);
      first = next;
      if (rect.w <= 0 || rect.h <= 0) continue;
      if (changed_.size() < kMostRectangles) {
        changed_.push_back(rect);
      } else {
        whole_window = true;
      }
    }
  }
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  if (changed_.empty()) return;
  const int updated = whole_window ? SDL_UpdateWindowSurface(window_)
                                   : SDL_UpdateWindowSurfaceRects(window_, changed_.data(),
                                                                  static_cast<int>(changed_.size()));
  if (updated != 0) DrawAll();  // the surface went away under us (a resize): start afresh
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
          DrawAll();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_DEVICE_RESET:
    case SDL_RENDER_TARGETS_RESET:
      DrawAll();  // where SDL draws the window through a renderer of its own, that renderer lost it
      break;
    default:
      break;
  }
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
  if (window_ != nullptr) SDL_DestroyWindow(window_);  // its surface goes with it
  window_ = nullptr;
  surface_ = nullptr;
  surface_width_ = surface_height_ = 0;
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
