// The named Windows character sets, in the order the two boxes list them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace glyphwright {

struct CharsetEntry {
  std::string_view Name;
  std::uint8_t Value;
};

// Entry 0 is "ALL" (every character set); its value byte is never looked up.
inline constexpr std::size_t kCharsetEntryCount = 20;
inline constexpr std::size_t kAllCharsetsIndex = 0;
// The from box lists every entry; the to box lists entries 1 to 19.
inline constexpr std::size_t kFromCharsetCount = kCharsetEntryCount;
inline constexpr std::size_t kToCharsetCount = kCharsetEntryCount - 1;
inline constexpr std::string_view kUnknownCharsetName = "???";

extern const CharsetEntry CharsetTable[kCharsetEntryCount];

// Name of any byte: one of the 19 names, never "ALL", or "???".
std::string_view CharsetName(std::uint8_t value);

// The from box's entry, or nothing for an index outside 0..19.
std::optional<CharsetEntry> FromCharsetEntry(int fromIndex);
// The to box's entry (index j denotes table entry j + 1), or nothing outside 0..18.
std::optional<CharsetEntry> ToCharsetEntry(int toIndex);

// Which records a rewrite changes, and to what: bytes, not box indices.
struct CharsetChoice {
  bool EveryCharset = true;  // "ALL": whatever byte a record holds
  std::uint8_t From = 0;     // the one byte chosen otherwise
  std::uint8_t To = 0;

  bool Selects(std::uint8_t current) const { return EveryCharset || current == From; }
};

// The choice the two boxes' indices denote, or nothing when either is outside its box.
std::optional<CharsetChoice> ChoiceFromBoxes(int fromIndex, int toIndex);

}  // namespace glyphwright
