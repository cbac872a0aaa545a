#include "decimal_text.h"

namespace glyphwright::ui {

std::string_view DecimalText(std::uint64_t value, std::span<char, kOffsetTextSize> out) {
  return FormatOffset(value, out);
}

}  // namespace glyphwright::ui
