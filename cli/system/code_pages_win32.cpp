// The code pages through the system's own tables: MultiByteToWideChar, then
// WideCharToMultiByte to UTF-8, and back.
#include <windows.h>

#include "code_pages.h"

namespace glyphwright::cli {
namespace {

// A character of these code pages is at most a surrogate pair.
constexpr int kMostUnits = 2;

}  // namespace

CodePageConverter::CodePageConverter(unsigned codePage) : Number(codePage) {
  // A refused code page still leaves a constructed object: the text in Problem makes both
  // conversions return their failure result before any system call.
  if (!IsValidCodePage(codePage)) Problem = "the system has no code page " + std::to_string(codePage);
}

CodePageConverter::~CodePageConverter() = default;

Decoded CodePageConverter::ToUtf8(std::span<const std::uint8_t> bytes,
                                  std::span<char, kLongestUtf8Character> utf8) {
  if (!Problem.empty() || bytes.empty()) return {};
  // Asked before converting, since a lead byte alone would otherwise come back as Invalid: in code
  // page 932, 0x81 alone is Incomplete, while 0x81 0x40 goes on to the conversion.
  if (bytes.size() == 1 && IsDBCSLeadByteEx(Number, bytes[0])) return {DecodedKind::Incomplete, 0};
  wchar_t units[kMostUnits];
  // Two bytes that are each a character, such as "AB", also give two units; those are no surrogate
  // pair, so the result is Invalid. Unmapped bytes make the call return 0, which ends the same
  // way.
  const int count =
      MultiByteToWideChar(Number, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes.data()),
                          static_cast<int>(bytes.size()), units, kMostUnits);
  // Two units are one character only as a surrogate pair.
  const bool one = count == 1 || (count == 2 && IS_HIGH_SURROGATE(units[0]) && IS_LOW_SURROGATE(units[1]));
  if (!one) return {};
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, count, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, nullptr);
  if (size <= 0) return {};
  return {DecodedKind::Character, static_cast<std::size_t>(size)};
}

std::size_t CodePageConverter::FromUtf8(std::string_view character,
                                        std::span<std::uint8_t, kLongestCodePageCharacter> bytes) {
  if (!Problem.empty() || character.empty()) return 0;
  wchar_t units[kMostUnits];
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, character.data(),
                                        static_cast<int>(character.size()), units, kMostUnits);
  if (count <= 0) return 0;
  BOOL usedDefault = FALSE;
  // With best fits off, a character the page lacks becomes the default character and sets
  // usedDefault. The size is then positive all the same, so the flag has to be tested as well.
  const int size =
      WideCharToMultiByte(Number, WC_NO_BEST_FIT_CHARS, units, count, reinterpret_cast<char*>(bytes.data()),
                          static_cast<int>(bytes.size()), nullptr, &usedDefault);
  return size > 0 && !usedDefault ? static_cast<std::size_t>(size) : 0;
}

}  // namespace glyphwright::cli
