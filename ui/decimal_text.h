// Numbers as the window shows them: digits only, as the engine writes
// offsets, with one copy of the code for the list and the messages alike.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "font_record.h"

namespace glyphwright::ui {

// The text ends at the end of out. Out of line on purpose: inlined into each
// caller, the conversion would be there twice.
std::string_view DecimalText(std::uint64_t value, std::span<char, kOffsetTextSize> out);

}  // namespace glyphwright::ui
