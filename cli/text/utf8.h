// UTF-8, read and written the one way the companion knows it: well formed is
// no overlong form, no surrogate and nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyphwright::cli {

// What stands for a character that cannot be read.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Character {
  char32_t Code = 0;
  std::size_t Length = 0;  // its bytes; 0 where no well-formed character starts
};

// The character that starts at bytes[at] (at < bytes.size()).
Utf8Character Utf8At(std::string_view bytes, std::size_t at);

bool IsUtf8(std::string_view bytes);

// Appends the bytes of a code point that is no surrogate and at most U+10FFFF.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace glyphwright::cli
