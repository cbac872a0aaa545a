// Numbers as the window shows them: the engine's decimal offset text, one
// copy of its code for the list and the messages alike.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "font_record.h"

namespace glyphwright::ui {

// Out of line on purpose: inlined into each caller, the 64-bit conversion
// would be there twice.
std::string_view DecimalText(std::uint64_t value, std::span<char, kOffsetTextSize> out);

}  // namespace glyphwright::ui
