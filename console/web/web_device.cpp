#include "console/web/web_device.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "console/failure.h"
#include "console/palette.h"
#include "console/picture.h"
#include "console/web/web_keys.h"

// The page's side of the device (web_device.js).
extern "C" {
int velmorandistrel_web_open();
int velmorandistrel_web_show(const std::uint32_t* rgba, int first_row, int rows);
int velmorandistrel_web_next_key(char* key, int key_size, char* code, int code_size);
void velmorandistrel_web_sleep(double milliseconds);
double velmorandistrel_web_time_of_day();
void velmorandistrel_web_tone(int frequency, double seconds);
void velmorandistrel_web_stop_tone();
void velmorandistrel_web_close();
}

namespace console {

namespace {

// What velmorandistrel_web_next_key reports beside the modifier bits.
constexpr int kNoKeyWaiting = -1;
constexpr int kRepeatBit = 256;
constexpr int kReleaseBit = 512;

class WebDevice final : public Device {
 public:
  WebDevice() = default;
  WebDevice(const WebDevice&) = delete;
  WebDevice& operator=(const WebDevice&) = delete;
  ~WebDevice() override { Close(); }

  void Open() override;
  bool CanShowGraphics() override { return true; }
  void Show(const Adapter& adapter) override;
  double MonotonicSeconds() override { return emscripten_get_now() / 1000.0; }
  double TimeOfDaySeconds() override { return velmorandistrel_web_time_of_day(); }
  void Wait(double deadline, std::vector<InputEvent>& events) override;
  void StartTone(int frequency, double seconds) override;
  void StopTone() override;
  void Close() noexcept override;

 private:
  // Sends the rows of the picture that differ from what the canvas shows;
  // whether the canvas took them.
  bool DrawPicture(const std::uint8_t* picture);
  void TakeKeys(std::vector<InputEvent>& events);

  bool open_ = false;
  bool closed_ = false;
  std::vector<std::uint8_t> text_picture_;  // a text screen drawn through the font
  std::vector<std::uint8_t> shown_;         // what the canvas shows, palette indices
  bool canvas_blank_ = true;                // nothing drawn yet: every row is new
  std::vector<std::uint32_t> rgba_;         // the canvas's pixels, bytes red, green, blue, alpha
  std::array<std::uint32_t, 16> colours_{};
  WebAltTap alt_tap_;  // a lone Alt counts on its release
};

void WebDevice::Open() {
  if (open_) return;
  if (velmorandistrel_web_open() == 0) throw RunTimeFailure("the page has no canvas to draw on");
  open_ = true;
  // Everything a picture needs is made here, so showing one allocates nothing.
  shown_.assign(kPagePixels, 0);
  text_picture_.assign(shown_.size(), 0);
  rgba_.assign(shown_.size(), 0);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    const Rgb colour = kPalette[i];
    colours_[i] = 0xFF000000U | static_cast<std::uint32_t>(colour.b) << 16 | static_cast<std::uint32_t>(colour.g) << 8 |
                  colour.r;  // little-endian: R, G, B, A in memory
  }
}

void WebDevice::Show(const Adapter& adapter) {
  if (!open_) return;
  const std::uint8_t* picture = nullptr;
  if (adapter.mode == DisplayMode::Text) {
    RenderTextScreen(adapter.text, text_picture_);
    picture = text_picture_.data();
  } else {
    const GraphicsPage& page = ShownPage(adapter);
    if (page.size() != shown_.size()) return;  // no page yet: nothing to show
    picture = page.data();
  }
  if (!DrawPicture(picture)) throw RunTimeFailure("the page cannot show the picture");
}

bool WebDevice::DrawPicture(const std::uint8_t* picture) {
  int first = kScreenHeight;
  int last = -1;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
    if (!canvas_blank_ && std::memcmp(&shown_[at], picture + at, kScreenWidth) == 0) continue;
    std::memcpy(&shown_[at], picture + at, kScreenWidth);
    for (std::size_t i = at; i < at + kScreenWidth; ++i) rgba_[i] = colours_[shown_[i] & 15U];
    first = std::min(first, y);
    last = y;
  }
  if (last < 0) return true;  // the canvas shows it already
  canvas_blank_ = false;
  return velmorandistrel_web_show(rgba_.data(), first, last - first + 1) != 0;
}

void WebDevice::TakeKeys(std::vector<InputEvent>& events) {
  // Longer than any key name or character the browser reports.
  std::array<char, 64> key{};
  std::array<char, 64> code{};
  for (;;) {
    const int state = velmorandistrel_web_next_key(key.data(), static_cast<int>(key.size()), code.data(),
                                                   static_cast<int>(code.size()));
    if (state == kNoKeyWaiting) return;
    const bool down = (state & kReleaseBit) == 0;
    const unsigned modifiers = static_cast<unsigned>(state) & 0xFFU;
    const std::optional<InputEvent> event =
        TakeWebKey(alt_tap_, down, key.data(), code.data(), modifiers, (state & kRepeatBit) != 0);
    if (event) events.push_back(*event);
  }
}

void WebDevice::Wait(double deadline, std::vector<InputEvent>& events) {
  const std::size_t before = events.size();
  TakeKeys(events);
  while (events.size() == before) {
    double milliseconds = -1;  // no deadline: until a key
    if (!std::isinf(deadline) || deadline < 0) {
      const double remaining = deadline - MonotonicSeconds();
      if (!(remaining > 0)) return;
      // Rounded up, so a wait never ends just short of its deadline and spins.
      milliseconds = std::ceil(std::min(remaining, 86400.0) * 1000.0);
    }
    velmorandistrel_web_sleep(milliseconds);
    TakeKeys(events);
  }
}

void WebDevice::StartTone(int frequency, double seconds) {
  if (!open_ || frequency <= 0 || !(seconds > 0)) return;
  velmorandistrel_web_tone(frequency, std::min(seconds, 60.0));
}

void WebDevice::StopTone() {
  if (open_) velmorandistrel_web_stop_tone();
}

void WebDevice::Close() noexcept {
  if (closed_) return;
  closed_ = true;
  if (open_) {
    // The program ends on a cleared text screen, which the page keeps showing.
    Adapter cleared;
    SetTextMode(cleared);
    ClearScreen(cleared);
    RenderTextScreen(cleared.text, text_picture_);
    DrawPicture(text_picture_.data());  // a canvas that fails here has nothing more to show
  }
  open_ = false;
  velmorandistrel_web_close();  // also tells the page the show has ended
}

}  // namespace

std::unique_ptr<Device> MakeWebDevice() { return std::make_unique<WebDevice>(); }

}  // namespace console
