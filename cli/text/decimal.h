// Whole numbers written in decimal, as options, the environment and the undo
// log give them: digits only (no sign, space or base prefix), every character
// of the text, and within the range the caller takes.
#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>

namespace glyphwright::cli {

// Nothing for an empty text, any other character, a value past what Number
// holds, or one outside [lowest, highest].
template <std::unsigned_integral Number>
std::optional<Number> ParseDecimal(std::string_view text, Number lowest = 0,
                                   Number highest = std::numeric_limits<Number>::max()) {
  Number value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end || value < lowest || value > highest)
    return std::nullopt;
  return value;
}

}  // namespace glyphwright::cli
