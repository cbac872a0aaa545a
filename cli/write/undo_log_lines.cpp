#include "undo_log_lines.h"

#include <charconv>

#include "decimal.h"
#include "hex_digits.h"

namespace glyphwright::cli {
namespace {

constexpr std::size_t kOffsetDigitsBound = 20;

}  // namespace

std::optional<LoggedIdentity> ParseIdentity(std::string_view text) {
  LoggedIdentity identity;
  std::uint64_t* const fields[] = {&identity.File.Device, &identity.File.Index, &identity.Size};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const std::size_t space = text.find(' ');
    const bool last = i + 1 == std::size(fields);
    if (last != (space == std::string_view::npos)) return std::nullopt;
    const std::optional<std::uint64_t> value = ParseDecimal<std::uint64_t>(text.substr(0, space));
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
  const std::optional<std::uint64_t> offset = ParseDecimal<std::uint64_t>(line.substr(0, firstSpace));
  const std::optional<std::uint8_t> old = ParseHexByte(line.substr(firstSpace + 1, 2));
  const std::optional<std::uint8_t> changed = ParseHexByte(line.substr(firstSpace + 4, 2));
  if (!offset || !old || !changed || *old == *changed) return std::nullopt;
  return ByteChange{*offset, *changed, *old};
}

char* AppendChangeLine(char* out, const ByteChange& change) {
  out = std::to_chars(out, out + kOffsetDigitsBound, change.Offset).ptr;
  *out++ = ' ';
  out = CopyHexByte(out, change.Expected, HexCase::Upper);
  *out++ = ' ';
  out = CopyHexByte(out, change.Value, HexCase::Upper);
  *out++ = '\n';
  return out;
}

std::string ByteText(std::uint8_t byte) {
  std::string text = "0x";
  AppendHexByte(text, byte, HexCase::Upper);
  return text;
}

}  // namespace glyphwright::cli
