#include "decimal_text.h"

#include <array>

namespace glyphwright::ui {

std::string_view DecimalText(std::uint64_t value, std::span<char, kOffsetTextSize> out) {
  // Long division by ten over 16-bit pieces, high first: every step fits in
  // 32 bits, so no 64-bit division helper comes into the program.
  constexpr int kPieceBits = 16;
  constexpr std::uint32_t kPieceMask = 0xFFFF;
  std::array<std::uint32_t, 4> pieces{};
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

}  // namespace glyphwright::ui
