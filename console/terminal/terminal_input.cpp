#include "console/terminal/terminal_input.h"

#include <algorithm>
#include <optional>

#include "console/codepage.h"
#include "console/terminal/kitty_keys.h"

namespace console {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kDelete = 0x7F;

void Press(std::vector<InputEvent>& events, PcKey key) { events.push_back(InputEvent::Pressed(key)); }
void Press(std::vector<InputEvent>& events, NamedKey key) { Press(events, PcKeyFor(key)); }

// The numbered events of the "CSI n ~" form (VT220, xterm, rxvt, the Linux console).
std::optional<NamedKey> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7: return NamedKey::Home;  // 7 and 8: rxvt
    case 2: return NamedKey::Insert;
    case 3: return NamedKey::Delete;
    case 4:
    case 8: return NamedKey::End;
    case 5: return NamedKey::PageUp;
    case 6: return NamedKey::PageDown;
    case 11: return NamedKey::F1;
    case 12: return NamedKey::F2;
    case 13: return NamedKey::F3;
    case 14: return NamedKey::F4;
    case 15: return NamedKey::F5;
    case 17: return NamedKey::F6;
    case 18: return NamedKey::F7;
    case 19: return NamedKey::F8;
    case 20: return NamedKey::F9;
    case 21: return NamedKey::F10;
    case 23: return NamedKey::F11;
    case 24: return NamedKey::F12;
    default: return std::nullopt;
  }
}

// The letter finals shared by CSI and SS3: cursor events, Home/End and F1-F4.
std::optional<NamedKey> LetterKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a': return NamedKey::Up;  // lower case: rxvt with Shift or Ctrl
    case 'B':
    case 'b': return NamedKey::Down;
    case 'C':
    case 'c': return NamedKey::Right;
    case 'D':
    case 'd': return NamedKey::Left;
    case 'H': return NamedKey::Home;
    case 'F': return NamedKey::End;
    case 'P': return NamedKey::F1;
    case 'Q': return NamedKey::F2;
    case 'R': return NamedKey::F3;
    case 'S': return NamedKey::F4;
    default: return std::nullopt;
  }
}

// Up to two numbers separated by ';' (the key number and the modifier); each may
// be empty. Fails on anything else, so unknown parameter forms are dropped.
struct Numbers {
  int count = 0;
  int value[2] = {-1, -1};  // -1: empty
};

std::optional<Numbers> ParseNumbers(const std::uint8_t* bytes, std::size_t size) {
  Numbers numbers;
  numbers.count = size == 0 ? 0 : 1;
  int current = -1;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte == ';') {
      if (numbers.count == 2) return std::nullopt;
      numbers.value[0] = current;
      current = -1;
      numbers.count = 2;
    } else if (byte >= '0' && byte <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (byte - '0');
      if (current > 9999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  numbers.value[numbers.count == 2 ? 1 : 0] = current;
  return numbers;
}

// The modifier of xterm's "1;m" forms (Shift, Alt, Ctrl, Meta combinations):
// accepted and ignored.
bool PlainOrModified(const Numbers& numbers, int expected_first) {
  if (numbers.count == 0) return true;
  const int first = numbers.value[0];
  if (first != -1 && first != expected_first) return false;
  if (numbers.count == 1) return true;
  return numbers.value[1] >= 1 && numbers.value[1] <= 16;
}

}  // namespace

void InputDecoder::Start(State state, double now) {
  state_ = state;
  started_ = now;
  last_byte_ = now;
  parameter_count_ = 0;
  collected_ = 0;
  overlong_ = false;
  intermediate_ = 0;
  string_length_ = 0;
}

double InputDecoder::Quiet(double quiet) const {
  return last_byte_ < replies_awaited_until_ ? std::max(quiet, kReplyQuietSeconds) : quiet;
}

void InputDecoder::Keep(const TerminalReply& reply) {
  if (reply.kind == TerminalReply::Kind::DeviceAttributes) {
    replies_awaited_until_ = -std::numeric_limits<double>::infinity();  // the last answer: all are in
  }
  if (replies_.size() < kMostKeptReplies) replies_.push_back(reply);
}

double InputDecoder::ExpiryTime() const {
  switch (state_) {
    case State::Ground: return std::numeric_limits<double>::infinity();
    case State::Escape: return started_ + Quiet(kEscapeQuietSeconds);
    case State::Csi:
    case State::Ss3:
    case State::String:
      // ESC and one more byte with nothing after is Alt with that key.
      if (collected_ == 0) return last_byte_ + Quiet(kEscapeQuietSeconds);
      return last_byte_ + Quiet(kSequenceQuietSeconds);
    case State::LinuxFunction:
    case State::StringEscape:
    case State::Utf8:
    case State::Mouse: return last_byte_ + Quiet(kSequenceQuietSeconds);
  }
  return std::numeric_limits<double>::infinity();
}

void InputDecoder::Expire(double now, std::vector<InputEvent>& events) {
  if (state_ == State::Ground || now < ExpiryTime()) return;
  if (state_ == State::Escape) {
    Press(events, CharacterKey(kEscape));
  } else if ((state_ == State::Csi || state_ == State::Ss3 || state_ == State::String) && collected_ == 0) {
    Press(events, CharacterKey(introducer_));
  }
  // Anything else half received is dropped whole.
  Reset();
}

void InputDecoder::Feed(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  Expire(now, events);  // a byte after a long quiet time does not continue what came before
  FeedWaited(byte, now, events);
}

void InputDecoder::FeedWaited(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  switch (state_) {
    case State::Ground: Ground(byte, now, events); return;
    case State::Escape: AfterEscape(byte, now, events); return;
    case State::Csi: InCsi(byte, now, events); return;
    case State::LinuxFunction:
      if (byte >= 0x20 && byte < kDelete) {
        if (byte >= 'A' && byte <= 'E') {
          Press(events, PcKeyFor(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (byte - 'A'))));
        }
        Reset();
      } else {
        Reset();
        Ground(byte, now, events);
      }
      return;
    case State::Ss3: InSs3(byte, now, events); return;
    case State::String: InString(byte, now); return;
    case State::StringEscape:
      if (byte == '\\') {
        EndString();  // ST
        return;
      }
      // An ESC that is not ST cuts the string short and starts a new sequence.
      state_ = State::Escape;
      started_ = last_byte_;
      AfterEscape(byte, now, events);
      return;
    case State::Utf8: InUtf8(byte, now, events); return;
    case State::Mouse: InMouse(byte, now, events); return;
  }
}

void InputDecoder::InString(std::uint8_t byte, double now) {
  last_byte_ = now;
  if (collected_ < 255) ++collected_;
  if (byte == kBell) {
    EndString();
  } else if (byte == 0x18 || byte == 0x1A) {  // CAN and SUB cancel it: no reply
    Reset();
  } else if (byte == kEsc) {
    state_ = State::StringEscape;
  } else if (string_length_ < kKeptStringBytes) {
    string_bytes_[string_length_++] = byte;
  }
}

void InputDecoder::EndString() {
  Reset();
  if (const std::optional<TerminalReply> reply =
          StringReply(introducer_, std::span<const std::uint8_t>(string_bytes_, string_length_))) {
    Keep(*reply);
  }
}

// X10 and normal mouse tracking, left on by a program before: ESC [ M and
// three bytes (button, column, row), each a byte, or with mode 1005 a UTF-8
// character of two. Never a key.
void InputDecoder::InMouse(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  last_byte_ = now;
  if (byte == kEsc) {
    Start(State::Escape, now);  // cut short: a new sequence begins
    return;
  }
  if (mouse_lead_) {
    mouse_lead_ = false;
    const bool continues = (byte & 0xC0U) == 0x80;
    if (--mouse_left_ == 0) {
      Reset();
      if (!continues) Ground(byte, now, events);
      return;
    }
    if (continues) return;
    // The lead byte was a field of its own; this byte is the next.
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    mouse_lead_ = true;
  } else if (--mouse_left_ == 0) {
    Reset();
  }
}

void InputDecoder::Ground(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  if (byte == kEsc) {
    Start(State::Escape, now);
  } else if (byte == '\n') {
    Press(events, CharacterKey(kEnter));
  } else if (byte == kDelete) {
    Press(events, CharacterKey(kBackspace));
  } else if (byte == 0) {
    // Ctrl+Space: the PC keyboard gives it no character.
  } else if (byte < 0x80) {
    Press(events, CharacterKey(byte));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    Start(State::Utf8, now);
    if (byte < 0xE0) {
      code_point_ = byte & 0x1FU;
      continuation_left_ = 1;
      minimum_code_point_ = 0x80;
    } else if (byte < 0xF0) {
      code_point_ = byte & 0x0FU;
      continuation_left_ = 2;
      minimum_code_point_ = 0x800;
    } else {
      code_point_ = byte & 0x07U;
      continuation_left_ = 3;
      minimum_code_point_ = 0x10000;
    }
  }
  // Stray continuation bytes and invalid lead bytes are dropped.
}

void InputDecoder::AfterEscape(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  switch (byte) {
    case '[':
      Start(State::Csi, now);
      introducer_ = byte;
      return;
    case 'O':
      Start(State::Ss3, now);
      introducer_ = byte;
      return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':  // OSC, DCS, APC, PM, SOS
      Start(State::String, now);
      introducer_ = byte;
      return;
    case kEsc:
      Press(events, CharacterKey(kEscape));
      Start(State::Escape, now);
      return;
    default:
      // Alt with a key: the key alone.
      Reset();
      Ground(byte, now, events);
      return;
  }
}

void InputDecoder::InCsi(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  last_byte_ = now;
  const bool first_byte = collected_ == 0;
  if (collected_ < 255) ++collected_;
  if (byte >= 0x30 && byte <= 0x3F) {  // parameter bytes
    if (intermediate_ != 0 || parameter_count_ == kMaxParameters) {
      overlong_ = true;  // malformed or too long: consumed, then dropped
    } else {
      parameters_[parameter_count_++] = byte;
    }
  } else if (byte >= 0x20 && byte <= 0x2F) {  // intermediate bytes
    // rxvt ends Shift+editing events with '$' ("CSI 2 $"); with a plain key number
    // before it, '$' is that final rather than an intermediate.
    bool plain_number = byte == '$' && parameter_count_ > 0 && intermediate_ == 0 && !overlong_;
    for (std::size_t i = 0; plain_number && i < parameter_count_; ++i) {
      plain_number = parameters_[i] >= '0' && parameters_[i] <= '9';
    }
    if (plain_number) {
      FinishCsi(byte, events);
      Reset();
    } else if (intermediate_ == 0) {
      intermediate_ = byte;
    } else {
      overlong_ = true;  // two intermediates: nothing the device knows
    }
  } else if (byte >= 0x40 && byte <= 0x7E) {
    if (first_byte && byte == '[') {
      state_ = State::LinuxFunction;  // the Linux console's F1-F5: ESC [ [ A-E
      return;
    }
    if (first_byte && byte == 'M') {
      state_ = State::Mouse;
      mouse_left_ = 3;
      mouse_lead_ = false;
      return;
    }
    FinishCsi(byte, events);
    Reset();
  } else if (byte == kEsc) {
    Start(State::Escape, now);  // the sequence broke off; a new one starts
  } else {
    Reset();  // a control or non-ASCII byte cannot be inside a sequence
    Ground(byte, now, events);
  }
}

void InputDecoder::FinishCsi(std::uint8_t final_byte, std::vector<InputEvent>& events) {
  const std::span<const std::uint8_t> parameters(parameters_, parameter_count_);
  if (const std::optional<TerminalReply> reply = CsiReply(parameters, intermediate_, final_byte, overlong_)) {
    Keep(*reply);
    return;
  }
  if (overlong_ || intermediate_ != 0) return;
  // Private parameters ('<', '=', '>', '?') mark replies and mouse reports.
  if (parameter_count_ > 0 && parameters_[0] >= 0x3C) return;
  if (kitty_reports_ && LooksLikeKittyReport(parameters_, parameter_count_, final_byte)) {
    if (const std::optional<KittyReport> report = ParseKittyReport(parameters_, parameter_count_, final_byte)) {
      AppendKittyEvents(*report, events);
    }
    return;
  }
  const std::optional<Numbers> numbers = ParseNumbers(parameters_, parameter_count_);
  if (!numbers) return;
  switch (final_byte) {
    case '~':
    case '^':
    case '@':
    case '$': {  // rxvt: Ctrl, Ctrl+Shift, Shift
      if (numbers->count == 0 || numbers->value[0] < 0) return;
      if (numbers->count == 2 && (final_byte != '~' || numbers->value[1] < 1 || numbers->value[1] > 16)) {
        return;
      }
      if (const std::optional<NamedKey> key = TildeKey(numbers->value[0])) Press(events, *key);
      return;
    }
    case 'R': return;  // a cursor position report, never a key
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      if (numbers->count == 0) Press(events, *LetterKey(final_byte));
      return;
    default:
      if (const std::optional<NamedKey> key = LetterKey(final_byte)) {
        if (PlainOrModified(*numbers, 1)) Press(events, *key);
      }
      return;  // anything else (focus reports, window reports, back-tab...) is not a key
  }
}

void InputDecoder::InSs3(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  last_byte_ = now;
  if (collected_ < 255) ++collected_;
  if ((byte >= '0' && byte <= '9') || byte == ';') {  // modifiers of older xterms ("ESC O 5 P")
    if (parameter_count_ == kMaxParameters) {
      overlong_ = true;
    } else {
      parameters_[parameter_count_++] = byte;
    }
    return;
  }
  if (byte >= 0x20 && byte <= 0x7E) {
    const bool dropped = overlong_;
    Reset();
    if (dropped) return;
    if (const std::optional<NamedKey> key = LetterKey(byte)) {
      Press(events, *key);
    } else if (byte == 'M') {
      Press(events, CharacterKey(kEnter));  // keypad Enter
    } else if (byte >= 'j' && byte <= 'y') {
      static constexpr char kKeypad[] = "*+,-./0123456789";  // application keypad j..y
      Press(events, CharacterKey(static_cast<std::uint8_t>(kKeypad[byte - 'j'])));
    }
    return;
  }
  if (byte == kEsc) {
    Start(State::Escape, now);
  } else {
    Reset();
    Ground(byte, now, events);
  }
}

void InputDecoder::InUtf8(std::uint8_t byte, double now, std::vector<InputEvent>& events) {
  if ((byte & 0xC0U) != 0x80) {
    Reset();  // the character broke off: drop it, and read this byte afresh
    Ground(byte, now, events);
    return;
  }
  last_byte_ = now;
  code_point_ = (code_point_ << 6) | (byte & 0x3FU);
  if (--continuation_left_ > 0) return;
  Reset();
  const bool valid = code_point_ >= minimum_code_point_ && code_point_ <= 0x10FFFF &&
                     !(code_point_ >= 0xD800 && code_point_ <= 0xDFFF);
  if (!valid) return;
  Press(events, CharacterKey(UnicodeToCp437(code_point_).value_or(static_cast<std::uint8_t>('?'))));
}

}  // namespace console
