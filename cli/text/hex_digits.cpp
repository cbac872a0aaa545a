#include "hex_digits.h"

namespace glyphwright::cli {
namespace {

constexpr int kFirstLetterValue = 10;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + kFirstLetterValue;
  if (c >= 'A' && c <= 'F') return c - 'A' + kFirstLetterValue;
  return -1;
}

}  // namespace

void AppendHexByte(std::string& text, std::uint8_t byte, HexCase letters) {
  char digits[kHexDigitsPerByte];
  CopyHexByte(digits, byte, letters);
  text.append(digits, kHexDigitsPerByte);
}

std::optional<std::uint8_t> ParseHexByte(std::string_view digits) {
  if (digits.empty() || digits.size() > kHexDigitsPerByte) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value << kBitsPerHexDigit | static_cast<unsigned>(digit);
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace glyphwright::cli
