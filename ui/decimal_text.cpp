#include "decimal_text.h"

#include <array>

namespace glyphwright::ui {

namespace {

// A 64-bit value as four 16-bit pieces, high first: every step on them fits in
// 32 bits, so no 64-bit multiplication or division helper comes into the program.
constexpr int kPieceBits = 16;
constexpr std::uint32_t kPieceMask = 0xFFFF;
constexpr std::size_t kPieceCount = 4;

}  // namespace

std::string_view DecimalText(std::uint64_t value, std::span<char, kOffsetTextSize> out) {
  // Long division by ten, high piece first.
  std::array<std::uint32_t, kPieceCount> pieces{};
  for (std::size_t i = pieces.size(); i-- > 0; value >>= kPieceBits)
    pieces[i] = static_cast<std::uint32_t>(value) & kPieceMask;
  std::size_t start = out.size();
  std::uint32_t left = 0;
  do {
    std::uint32_t remainder = 0;
    left = 0;
    for (std::uint32_t& piece : pieces) {
      const std::uint32_t current = remainder << kPieceBits | piece;
      piece = current / 10;
      remainder = current % 10;
      left |= piece;
    }
    out[--start] = static_cast<char>('0' + remainder);
  } while (left != 0);
  return {out.data() + start, out.size() - start};
}

std::optional<std::uint64_t> DecimalValue(std::string_view text) {
  // Times ten plus the digit, low piece first: a carry out of the high piece
  // is a value past 64 bits.
  std::array<std::uint32_t, kPieceCount> pieces{};
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t carry = static_cast<std::uint32_t>(c - '0');
    for (std::size_t i = pieces.size(); i-- > 0;) {
      const std::uint32_t current = pieces[i] * 10 + carry;
      pieces[i] = current & kPieceMask;
      carry = current >> kPieceBits;
    }
    if (carry != 0) return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const std::uint32_t piece : pieces) value = value << kPieceBits | piece;
  return value;
}

}  // namespace glyphwright::ui
