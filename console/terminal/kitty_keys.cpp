#include "console/terminal/kitty_keys.h"

#include "console/codepage.h"

namespace console {
namespace {

constexpr std::uint32_t kLargestCodePoint = 0x10FFFF;
// Modifier bits of a report.
constexpr std::uint8_t kKittyShift = 1;
constexpr std::uint8_t kKittyCtrl = 4;
constexpr std::uint8_t kKittyCapsLock = 64;
constexpr std::uint8_t kKittyNumLock = 128;

// The protocol's own numbers for keys that have no character (private use area).
constexpr std::uint32_t kCapsLock = 57358;
constexpr std::uint32_t kFirstKeypad = 57399;  // KP_0; KP_9 follows at 57408
constexpr std::uint32_t kKeypadDecimal = 57409;
constexpr std::uint32_t kKeypadEnter = 57414;
constexpr std::uint32_t kKeypadBegin = 57427;
constexpr std::uint32_t kLastFunctional = 57454;  // ISO_LEVEL5_SHIFT, the last of the modifiers from 57441
constexpr std::uint32_t kFirstPrivateUse = 0xE000;
constexpr std::uint32_t kLastPrivateUse = 0xF8FF;

// Up to three ';'-separated fields of up to four ':'-separated numbers each.
struct Fields {
  static constexpr int kMostFields = 3;
  static constexpr int kMostSubfields = 4;
  std::uint32_t value[kMostFields][kMostSubfields] = {};
  bool present[kMostFields][kMostSubfields] = {};
  int subfields[kMostFields] = {1, 0, 0};
  int count = 1;
};

std::optional<Fields> SplitFields(const std::uint8_t* bytes, std::size_t size) {
  Fields fields;
  int field = 0;
  int subfield = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte >= '0' && byte <= '9') {
      std::uint32_t& value = fields.value[field][subfield];
      value = value * 10 + (byte - '0');
      if (value > kLargestCodePoint) return std::nullopt;
      fields.present[field][subfield] = true;
    } else if (byte == ';') {
      if (++field == Fields::kMostFields) return std::nullopt;
      subfield = 0;
      fields.subfields[field] = 1;
      fields.count = field + 1;
    } else if (byte == ':') {
      if (++subfield == Fields::kMostSubfields) return std::nullopt;
      fields.subfields[field] = subfield + 1;
    } else {
      return std::nullopt;
    }
  }
  return fields;
}

bool IsTextCharacter(std::uint32_t code) {
  return code >= 0x20 && !(code >= 0x7F && code < 0xA0) && !(code >= 0xD800 && code <= 0xDFFF) &&
         code <= kLargestCodePoint;
}

// The modifiers field: "1 + bits" and an event type, each may be left out.
bool TakeModifiers(const Fields& fields, KittyReport& report) {
  if (fields.count < 2) return true;
  if (fields.subfields[1] > 2) return false;
  if (fields.present[1][0]) {
    const std::uint32_t value = fields.value[1][0];
    if (value < 1 || value > 256) return false;
    report.modifiers = static_cast<std::uint8_t>(value - 1);
  }
  if (fields.subfields[1] == 2) {
    if (!fields.present[1][1]) return false;
    switch (fields.value[1][1]) {
      case 1: report.event = KittyReport::Event::Press; break;
      case 2: report.event = KittyReport::Event::Repeat; break;
      case 3: report.event = KittyReport::Event::Release; break;
      default: return false;
    }
  }
  return true;
}

// The text field: the characters the key types, none of them a control.
bool TakeText(const Fields& fields, KittyReport& report) {
  if (fields.count < 3) return true;
  for (int i = 0; i < fields.subfields[2]; ++i) {
    if (!fields.present[2][i] || !IsTextCharacter(fields.value[2][i])) return false;
    report.text[report.text_length++] = static_cast<char32_t>(fields.value[2][i]);
  }
  return true;
}

bool IsLetterFinal(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'H':
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return true;
    default: return false;
  }
}

// ASCII (control characters included) as it is, anything else as its code-page-437 glyph.
InputEvent Character(std::uint32_t code) {
  if (code < 0x80) return InputEvent::Pressed(CharacterKey(static_cast<std::uint8_t>(code)));
  return InputEvent::Pressed(CharacterKey(UnicodeToCp437(static_cast<char32_t>(code)).value_or('?')));
}

InputEvent Named(NamedKey key) { return InputEvent::Pressed(PcKeyFor(key)); }

// The legacy forms the protocol keeps for the cursor, editing and function keys.
std::optional<InputEvent> LegacyFormKey(const KittyReport& report) {
  switch (report.final_byte) {
    case 'A': return Named(NamedKey::Up);
    case 'B': return Named(NamedKey::Down);
    case 'C': return Named(NamedKey::Right);
    case 'D': return Named(NamedKey::Left);
    case 'E': return InputEvent::ModifierDown();  // keypad 5 without Num Lock: no PC code
    case 'F': return Named(NamedKey::End);
    case 'H': return Named(NamedKey::Home);
    case 'P': return Named(NamedKey::F1);
    case 'Q': return Named(NamedKey::F2);
    case 'R': return Named(NamedKey::F3);
    case 'S': return Named(NamedKey::F4);
    default: break;
  }
  switch (report.key) {
    case 1:
    case 7: return Named(NamedKey::Home);
    case 2: return Named(NamedKey::Insert);
    case 3: return Named(NamedKey::Delete);
    case 4:
    case 8: return Named(NamedKey::End);
    case 5: return Named(NamedKey::PageUp);
    case 6: return Named(NamedKey::PageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return Named(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (report.key - 11)));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return Named(static_cast<NamedKey>(static_cast<int>(NamedKey::F6) + (report.key - 17)));
    case 23: return Named(NamedKey::F11);
    case 24: return Named(NamedKey::F12);
    default: return std::nullopt;
  }
}

// The keypad: digits with Num Lock, the cursor and editing keys without.
std::optional<InputEvent> KeypadKey(std::uint32_t key, std::uint8_t modifiers) {
  const bool num_lock = (modifiers & kKittyNumLock) != 0;
  static constexpr NamedKey kWithoutNumLock[] = {NamedKey::Insert, NamedKey::End,   NamedKey::Down,  NamedKey::PageDown,
                                                 NamedKey::Left,   NamedKey::Left,  NamedKey::Right, NamedKey::Home,
                                                 NamedKey::Up,     NamedKey::PageUp};
  if (key < kKeypadDecimal) {
    const std::uint32_t digit = key - kFirstKeypad;
    if (num_lock) return Character('0' + digit);
    if (digit == 5) return InputEvent::ModifierDown();
    return Named(kWithoutNumLock[digit]);
  }
  switch (key) {
    case kKeypadDecimal: return num_lock ? Character('.') : Named(NamedKey::Delete);
    case 57410: return Character('/');
    case 57411: return Character('*');
    case 57412: return Character('-');
    case 57413: return Character('+');
    case kKeypadEnter: return Character((modifiers & kKittyCtrl) != 0 ? 10 : kEnter);
    case 57415: return Character('=');
    case 57416: return Character(',');
    case 57417: return Named(NamedKey::Left);
    case 57418: return Named(NamedKey::Right);
    case 57419: return Named(NamedKey::Up);
    case 57420: return Named(NamedKey::Down);
    case 57421: return Named(NamedKey::PageUp);
    case 57422: return Named(NamedKey::PageDown);
    case 57423: return Named(NamedKey::Home);
    case 57424: return Named(NamedKey::End);
    case 57425: return Named(NamedKey::Insert);
    case 57426: return Named(NamedKey::Delete);
    default: return InputEvent::ModifierDown();  // KP_BEGIN
  }
}

// Keys the protocol numbers itself: lock keys, the keypad, F13 and up, media
// keys and the modifiers. Those without a PC code only wake a wait.
std::optional<InputEvent> FunctionalKey(std::uint32_t key, std::uint8_t modifiers) {
  if (key >= kFirstKeypad && key <= kKeypadBegin) return KeypadKey(key, modifiers);
  // Caps, Scroll and Num Lock, Print Screen, Pause, Menu, F13-F35, the media keys, the modifiers.
  if (key >= kCapsLock && key <= kLastFunctional) return InputEvent::ModifierDown();
  return std::nullopt;  // a number the protocol does not send
}

// Ctrl with a key: the control characters a PC gives, as the window device does.
InputEvent ControlKey(std::uint32_t key) {
  if (key >= 'a' && key <= 'z') return Character(key - 'a' + 1);
  if (key >= 'A' && key <= 'Z') return Character(key - 'A' + 1);
  switch (key) {
    case '[':
    case kEscape: return Character(27);
    case '\\': return Character(28);
    case ']': return Character(29);
    case '6': return Character(30);
    case '-': return Character(31);
    case ' ': return Character(' ');
    case kEnter: return Character(10);
    case 127: return Character(127);
    case kTab: return Character(kTab);
    default: return InputEvent::ModifierDown();
  }
}

// A key with a character of its own and no text reported: Shift and Caps Lock
// as the terminal says, or as the letters have them.
std::optional<InputEvent> PlainKey(const KittyReport& report) {
  switch (report.key) {
    case kEnter: return Character(kEnter);
    case kTab: return Character(kTab);
    case kEscape: return Character(kEscape);
    case 127: return Character(kBackspace);
    default: break;
  }
  if (!IsTextCharacter(report.key)) return std::nullopt;
  const bool shift = (report.modifiers & kKittyShift) != 0;
  if (shift && report.shifted != 0 && IsTextCharacter(report.shifted)) return Character(report.shifted);
  const bool caps_lock = (report.modifiers & kKittyCapsLock) != 0;
  if (report.key >= 'a' && report.key <= 'z' && shift != caps_lock) return Character(report.key - 'a' + 'A');
  return Character(report.key);
}

}  // namespace

bool LooksLikeKittyReport(const std::uint8_t* parameters, std::size_t size, std::uint8_t final_byte) {
  if (size > 0 && parameters[0] >= 0x3C) return false;  // '<', '=', '>', '?': replies, not keys
  if (final_byte == 'u') return true;
  // F3 is "CSI R" in kitty, which a cursor position report never is: that has
  // a row and a column. With modifiers ("CSI 1 ; 5 R") it cannot be told from
  // a report in row 1, and is dropped.
  if (final_byte == 'R' && size == 0) return true;
  if (final_byte == 'E') return true;  // keypad 5 without Num Lock: no legacy key has this form
  for (std::size_t i = 0; i < size; ++i) {
    if (parameters[i] == ':') return true;
  }
  return false;
}

std::optional<KittyReport> ParseKittyReport(const std::uint8_t* parameters, std::size_t size, std::uint8_t final_byte) {
  const std::optional<Fields> fields = SplitFields(parameters, size);
  if (!fields) return std::nullopt;
  KittyReport report;
  report.final_byte = final_byte;
  if (!TakeModifiers(*fields, report)) return std::nullopt;
  if (final_byte == 'u') {
    if (fields->subfields[0] > 3 || !TakeText(*fields, report)) return std::nullopt;
    report.key = fields->value[0][0];
    if (fields->subfields[0] >= 2 && fields->present[0][1]) report.shifted = fields->value[0][1];
    if (fields->subfields[0] == 3 && fields->present[0][2]) report.base = fields->value[0][2];
    // Key 0 is allowed only for text that no key stands for.
    if (!fields->present[0][0] || (report.key == 0 && report.text_length == 0)) return std::nullopt;
    return report;
  }
  if (fields->count > 2 || fields->subfields[0] > 1) return std::nullopt;
  report.key = fields->present[0][0] ? fields->value[0][0] : 1;
  if (IsLetterFinal(final_byte)) return report.key == 1 ? std::optional(report) : std::nullopt;
  if (final_byte == '~' && fields->present[0][0]) return report;
  return std::nullopt;
}

void AppendKittyEvents(const KittyReport& report, std::vector<InputEvent>& events) {
  if (report.event == KittyReport::Event::Release) return;
  const bool repeat = report.event == KittyReport::Event::Repeat;
  std::optional<InputEvent> event;
  if (report.final_byte != 'u') {
    event = LegacyFormKey(report);
  } else if (report.key >= kFirstPrivateUse && report.key <= kLastPrivateUse) {
    event = FunctionalKey(report.key, report.modifiers);
  } else if ((report.modifiers & kKittyCtrl) != 0 && report.key != 0) {
    // On another alphabet's layout Ctrl goes by the key's place: Ctrl and the key where C is, is Ctrl+C.
    event = ControlKey(report.key >= 0x80 && report.base != 0 ? report.base : report.key);
  } else if (report.text_length > 0) {
    for (std::size_t i = 0; i < report.text_length; ++i) events.push_back(Character(report.text[i]));
    return;
  } else {
    event = PlainKey(report);
  }
  if (!event || (repeat && event->kind == InputEvent::Kind::KeyDownOnly)) return;
  events.push_back(*event);
}

}  // namespace console
