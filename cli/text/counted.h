// A number and what it counts, in the words of messages and summaries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace glyphwright::cli {

// "1 file", "2 files": every noun the companion counts takes an s.
std::string Counted(std::uint64_t count, std::string_view noun);

}  // namespace glyphwright::cli
