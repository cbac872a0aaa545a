// The system's converter between one Windows code page and UTF-8, one
// character at a time: iconv(3) on POSIX (code_page_posix.cpp),
// MultiByteToWideChar and WideCharToMultiByte on Windows (code_page_win32.cpp).
// Only code_page.cpp uses it, to fill its tables once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace glyphwright::cli {

inline constexpr std::size_t kLongestUtf8Character = 4;
// Every code page of -E spends at most two bytes on a character; room for more.
inline constexpr std::size_t kLongestCodePageCharacter = 4;

enum class DecodedKind {
  Character,   // the bytes are one character, its UTF-8 written
  Incomplete,  // a lead byte that wants a trail byte
  Invalid,
};

struct Decoded {
  DecodedKind Kind = DecodedKind::Invalid;
  std::size_t Size = 0;  // UTF-8 bytes written
};

class CodePageConverter {
 public:
  explicit CodePageConverter(unsigned codePage);
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  // Why the system cannot convert the code page; empty when it can.
  const std::string& Failure() const { return Problem; }

  // One or two bytes of the code page as one character.
  Decoded ToUtf8(std::span<const std::uint8_t> bytes, std::span<char, kLongestUtf8Character> utf8);

  // The code page's bytes for one UTF-8 character; 0 when it has none (a
  // best fit is no answer).
  std::size_t FromUtf8(std::string_view character, std::span<std::uint8_t, kLongestCodePageCharacter> bytes);

 private:
  std::string Problem;
#ifdef _WIN32
  unsigned Number;
#else
  void* Decoder;
  void* Encoder;
#endif
};

}  // namespace glyphwright::cli
