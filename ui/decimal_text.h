// Numbers as the window shows them: digits only, as the engine writes
// offsets, with one copy of the code for the list and the messages alike,
// and the list's offsets read back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "font_record.h"

namespace glyphwright::ui {

// The text ends at the end of out. Out of line on purpose: inlined into each
// caller, the conversion would be there twice.
std::string_view DecimalText(std::uint64_t value, std::span<char, kOffsetTextSize> out);

// The text back as its value, read as the engine's ParseOffset reads it: digits
// alone (leading zeros too), and nothing for any other text or a value past 64
// bits. Its own copy for the same reason: the standard parse of a 64-bit value
// is several times the size on a 32-bit processor.
std::optional<std::uint64_t> DecimalValue(std::string_view text);

}  // namespace glyphwright::ui
