// Bytes as two hex digits, and hex digits back as bytes: escapes, JSON's
// \u00HH, the undo log's bytes and the command line's 0xHH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glyphwright::cli {

enum class HexCase { Lower, Upper };

inline constexpr std::size_t kHexDigitsPerByte = 2;
inline constexpr unsigned kBitsPerHexDigit = 4;
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The byte's two digits, the high one first; returns the end. Inline: rows
// and the undo log's lines write them one byte at a time.
inline char* CopyHexByte(char* out, std::uint8_t byte, HexCase letters) {
  constexpr unsigned kDigitMask = 0x0F;
  const char* digits = letters == HexCase::Upper ? kUpperHexDigits : kLowerHexDigits;
  *out++ = digits[byte >> kBitsPerHexDigit];
  *out++ = digits[byte & kDigitMask];
  return out;
}

void AppendHexByte(std::string& text, std::uint8_t byte, HexCase letters);

// The byte that one or two hex digits spell, in either case; nothing for any other text.
std::optional<std::uint8_t> ParseHexByte(std::string_view digits);

}  // namespace glyphwright::cli
