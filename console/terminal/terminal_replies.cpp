#include "console/terminal/terminal_replies.h"

#include <algorithm>
#include <string_view>

namespace console {
namespace {

constexpr std::size_t kMostNumbers = 24;  // a device-attributes reply lists a dozen or so

// ';'-separated decimal numbers (an empty one is 0), each taken up to
// kLargestReplyNumber; nothing when another byte is among them or there are
// more than fit (a cut reply keeps what fits).
struct Numbers {
  int value[kMostNumbers] = {};
  std::size_t count = 0;
};

std::optional<Numbers> ParseNumbers(std::span<const std::uint8_t> bytes, bool cut) {
  Numbers numbers;
  if (bytes.empty()) return numbers;
  numbers.count = 1;
  for (const std::uint8_t byte : bytes) {
    if (byte == ';') {
      if (numbers.count == kMostNumbers) return cut ? std::optional<Numbers>(numbers) : std::nullopt;
      ++numbers.count;
    } else if (byte >= '0' && byte <= '9') {
      int& value = numbers.value[numbers.count - 1];
      value = std::min(value * 10 + (byte - '0'), kLargestReplyNumber);
    } else {
      return std::nullopt;
    }
  }
  return numbers;
}

TerminalReply Reply(TerminalReply::Kind kind, int first = 0, int second = 0) {
  TerminalReply reply;
  reply.kind = kind;
  reply.value[0] = first;
  reply.value[1] = second;
  return reply;
}

std::optional<TerminalReply> PrivateReply(const Numbers& numbers, std::uint8_t intermediate, std::uint8_t final_byte) {
  const int* value = numbers.value;
  if (final_byte == 'c' && intermediate == 0) {
    // The first number is the terminal's class; the attributes follow it.
    const int* end = value + numbers.count;
    const bool sixel = numbers.count > 1 && std::find(value + 1, end, 4) != end;
    return Reply(TerminalReply::Kind::DeviceAttributes, sixel ? 1 : 0);
  }
  if (final_byte == 'y' && intermediate == '$' && numbers.count == 2) {
    return Reply(TerminalReply::Kind::ModeReport, value[0], value[1]);
  }
  if (final_byte == 'S' && intermediate == 0 && numbers.count == 4 && value[0] == 2 && value[1] == 0) {
    return Reply(TerminalReply::Kind::SixelGeometry, value[2], value[3]);
  }
  if (final_byte == 'u' && intermediate == 0 && numbers.count <= 1) {
    return Reply(TerminalReply::Kind::KeyboardFlags, value[0]);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TerminalReply> CsiReply(std::span<const std::uint8_t> parameters, std::uint8_t intermediate,
                                      std::uint8_t final_byte, bool cut) {
  const bool is_private = !parameters.empty() && parameters.front() == '?';
  if (is_private) {
    if (cut && final_byte != 'c') return std::nullopt;
    const std::optional<Numbers> numbers = ParseNumbers(parameters.subspan(1), cut);
    if (!numbers) return std::nullopt;
    return PrivateReply(*numbers, intermediate, final_byte);
  }
  if (final_byte != 't' || intermediate != 0 || cut) return std::nullopt;
  const std::optional<Numbers> numbers = ParseNumbers(parameters, false);
  if (!numbers || numbers->count != 3 || (numbers->value[0] != 4 && numbers->value[0] != 6)) return std::nullopt;
  const auto kind = numbers->value[0] == 6 ? TerminalReply::Kind::CellSize : TerminalReply::Kind::TextAreaSize;
  return Reply(kind, numbers->value[2], numbers->value[1]);
}

std::optional<TerminalReply> StringReply(std::uint8_t introducer, std::span<const std::uint8_t> body) {
  // The kitty graphics protocol's answer: "G" and the query's keys, then ";OK" or ";" and an error.
  if (introducer != '_' || body.empty() || body.front() != 'G') return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  const std::size_t message = text.find(';');
  const bool ok = message != std::string_view::npos && text.substr(message + 1).starts_with("OK");
  return Reply(TerminalReply::Kind::KittyGraphics, ok ? 1 : 0);
}

}  // namespace console
