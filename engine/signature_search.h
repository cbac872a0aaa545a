// The fast search for the four signature bytes within a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glyphwright {

// The first index p >= from with the whole signature at p .. p + 3 inside
// data[0, size), or size when there is none.
std::size_t FindSignature(const std::uint8_t* data, std::size_t from, std::size_t size);

}  // namespace glyphwright
