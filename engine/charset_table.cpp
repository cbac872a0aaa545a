/*
 * Turns charset bytes into names, and the indices picked in two boxes into the bytes of a charset
 * choice. One constant table serves both: box indices lead to its rows, and a reverse table, built
 * from it at compile time, leads from a byte back to its row. Row order therefore fixes what each
 * index means.
 */
#include "charset_table.h"

#include <array>

namespace glyphwright {

constexpr CharsetEntry CharsetTable[kCharsetEntryCount] = {
    {"ALL", 0x00},
    {"ANSI_CHARSET", 0x00},
    {"DEFAULT_CHARSET", 0x01},
    {"SYMBOL_CHARSET", 0x02},
    {"SHIFTJIS_CHARSET", 0x80},
    {"HANGEUL_CHARSET", 0x81},
    {"GB2312_CHARSET", 0x86},
    {"CHINESEBIG5_CHARSET", 0x88},
    {"OEM_CHARSET", 0xFF},
    {"JOHAB_CHARSET", 0x82},
    {"HEBREW_CHARSET", 0xB1},
    {"ARABIC_CHARSET", 0xB2},
    {"GREEK_CHARSET", 0xA1},
    {"TURKISH_CHARSET", 0xA2},
    {"VIETNAMESE_CHARSET", 0xA3},
    {"THAI_CHARSET", 0xDE},
    {"EASTEUROPE_CHARSET", 0xEE},
    {"RUSSIAN_CHARSET", 0xCC},
    {"MAC_CHARSET", 0x4D},
    {"BALTIC_CHARSET", 0xBA},
};

namespace {

constexpr std::size_t kByteValues = 256;
constexpr std::uint8_t kNoEntry = 0;  // entry 0 ("ALL") is never a byte's name

// Which named entry each byte value has, so that a name costs one lookup per record.
constexpr std::array<std::uint8_t, kByteValues> MakeEntryOfByte() {
  std::array<std::uint8_t, kByteValues> entryOf{};
  // "ALL" and "ANSI_CHARSET" share 0x00; starting after "ALL" gives byte 0 the name
  // "ANSI_CHARSET". Bytes without a row keep 0, which is kNoEntry.
  for (std::size_t i = kAllCharsetsIndex + 1; i < kCharsetEntryCount; ++i)
    entryOf[CharsetTable[i].Value] = static_cast<std::uint8_t>(i);
  return entryOf;
}
constexpr std::array<std::uint8_t, kByteValues> kEntryOfByte = MakeEntryOfByte();

}  // namespace

std::string_view CharsetName(std::uint8_t value) {
  // 0x80 finds entry 4, "SHIFTJIS_CHARSET"; 0x03 has no row and gets kUnknownCharsetName.
  const std::uint8_t entry = kEntryOfByte[value];
  return entry == kNoEntry ? kUnknownCharsetName : CharsetTable[entry].Name;
}

std::optional<CharsetEntry> FromCharsetEntry(int fromIndex) {
  if (fromIndex < 0 || static_cast<std::size_t>(fromIndex) >= kFromCharsetCount) return std::nullopt;
  return CharsetTable[fromIndex];
}

std::optional<CharsetEntry> ToCharsetEntry(int toIndex) {
  if (toIndex < 0 || static_cast<std::size_t>(toIndex) >= kToCharsetCount) return std::nullopt;
  // The target box leaves out "ALL", so its index 0 is row 1, "ANSI_CHARSET".
  return CharsetTable[toIndex + 1];
}

std::optional<CharsetChoice> ChoiceFromBoxes(int fromIndex, int toIndex) {
  const std::optional<CharsetEntry> from = FromCharsetEntry(fromIndex);
  const std::optional<CharsetEntry> to = ToCharsetEntry(toIndex);
  if (!from || !to) return std::nullopt;
  // The flag is needed because the value 0x00 alone cannot tell "ALL" from "ANSI_CHARSET".
  return CharsetChoice{static_cast<std::size_t>(fromIndex) == kAllCharsetsIndex, from->Value, to->Value};
}

}  // namespace glyphwright
