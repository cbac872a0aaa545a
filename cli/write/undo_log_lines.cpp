#include "undo_log_lines.h"

#include <charconv>

namespace glyphwright::cli {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kHexBase = 16;
constexpr std::size_t kOffsetDigitsBound = 20;

void AppendHexByte(std::string& text, std::uint8_t byte) {
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0x0F];
}

std::optional<std::uint8_t> HexByte(std::string_view digits) {
  if (digits.size() != 2) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, kHexBase);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint64_t> Decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LoggedIdentity> ParseIdentity(std::string_view text) {
  LoggedIdentity identity;
  std::uint64_t* const fields[] = {&identity.File.Device, &identity.File.Index, &identity.Size};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const std::size_t space = text.find(' ');
    const bool last = i + 1 == std::size(fields);
    if (last != (space == std::string_view::npos)) return std::nullopt;
    const std::optional<std::uint64_t> value = Decimal(text.substr(0, space));
    if (!value) return std::nullopt;
    *fields[i] = *value;
    if (!last) text.remove_prefix(space + 1);
  }
  return identity;
}

std::string IdentityText(const LoggedIdentity& identity) {
  return std::to_string(identity.File.Device) + " " + std::to_string(identity.File.Index) + " " +
         std::to_string(identity.Size);
}

std::optional<ByteChange> ParseChange(std::string_view line) {
  const std::size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos || line.size() != firstSpace + 6 || line[firstSpace + 3] != ' ')
    return std::nullopt;
  const std::optional<std::uint64_t> offset = Decimal(line.substr(0, firstSpace));
  const std::optional<std::uint8_t> old = HexByte(line.substr(firstSpace + 1, 2));
  const std::optional<std::uint8_t> changed = HexByte(line.substr(firstSpace + 4, 2));
  if (!offset || !old || !changed || *old == *changed) return std::nullopt;
  return ByteChange{*offset, *changed, *old};
}

char* AppendChangeLine(char* out, const ByteChange& change) {
  out = std::to_chars(out, out + kOffsetDigitsBound, change.Offset).ptr;
  *out++ = ' ';
  *out++ = kHexDigits[change.Expected >> 4];
  *out++ = kHexDigits[change.Expected & 0x0F];
  *out++ = ' ';
  *out++ = kHexDigits[change.Value >> 4];
  *out++ = kHexDigits[change.Value & 0x0F];
  *out++ = '\n';
  return out;
}

std::string ByteText(std::uint8_t byte) {
  std::string text = "0x";
  AppendHexByte(text, byte);
  return text;
}

}  // namespace glyphwright::cli
