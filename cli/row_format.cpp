#include "row_format.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "charset_table.h"
#include "font_record.h"

namespace glyphwright::cli {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned kFirstPlainByte = 0x20;
constexpr unsigned kLastPlainByte = 0x7E;

constexpr std::array<bool, 256> MakePlainBytes() {
  std::array<bool, 256> plain{};
  for (unsigned byte = kFirstPlainByte; byte <= kLastPlainByte; ++byte) plain[byte] = byte != '\\';
  return plain;
}
constexpr std::array<bool, 256> kPlainBytes = MakePlainBytes();

constexpr std::size_t kWordSize = sizeof(std::uint64_t);
constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// A high bit in every byte of the word that is below limit (all bytes below 0x80).
constexpr std::uint64_t BytesBelow(std::uint64_t word, unsigned limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}

// Whether any of the eight bytes is not printed as it is.
constexpr bool NeedsEscape(std::uint64_t word) {
  const std::uint64_t high = word & kHighBits;  // 0x80 and above
  const std::uint64_t low = BytesBelow(word, kFirstPlainByte);
  const std::uint64_t deleteByte = BytesBelow(word ^ (kEveryByte * (kLastPlainByte + 1)), 1);
  const std::uint64_t backslash = BytesBelow(word ^ (kEveryByte * '\\'), 1);
  return (high | low | deleteByte | backslash) != 0;
}

}  // namespace

char* CopyEscapedFace(char* out, std::string_view face) {
  // Eight plain bytes at a time, the usual case: no byte below 0x20, above 0x7E, or '\\'.
  std::size_t i = 0;
  for (; i + kWordSize <= face.size(); i += kWordSize) {
    std::uint64_t word = 0;
    std::memcpy(&word, face.data() + i, kWordSize);
    if (NeedsEscape(word)) break;
    std::memcpy(out, &word, kWordSize);
    out += kWordSize;
  }
  for (const char c : face.substr(i)) {
    const auto byte = static_cast<unsigned char>(c);
    if (kPlainBytes[byte]) {
      *out++ = c;
    } else if (byte == '\\') {
      *out++ = '\\';
      *out++ = '\\';
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHexDigits[byte >> 4];
      *out++ = kHexDigits[byte & 0xF];
    }
  }
  return out;
}

namespace {

// Room for the row's fixed parts; the caller adds the face.
char* RowStart(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::size_t names) {
  std::array<char, kOffsetTextSize> offsetText{};
  const std::string_view offset = FormatOffset(record.Offset, offsetText);
  char* out = rows.Reserve(prefix.size() + offset.size() + record.Face.size() * kEscapedByteSize +
                           names * kCharsetNameBound + kRowSeparators);
  out = CopyText(out, prefix);
  out = CopyText(out, offset);
  *out++ = '\t';
  out = CopyEscapedFace(out, record.Face);
  return out;
}

}  // namespace

void AppendRow(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::uint8_t charset) {
  char* out = RowStart(rows, prefix, record, 1);
  *out++ = '\t';
  out = CopyText(out, CharsetName(charset));
  *out++ = '\n';
  rows.Commit(out);
}

void AppendChangedRow(TextBuffer& rows, std::string_view prefix, const FontRecord& record, std::uint8_t from,
                      std::uint8_t to) {
  char* out = RowStart(rows, prefix, record, 2);
  *out++ = '\t';
  out = CopyText(out, CharsetName(from));
  *out++ = '\t';
  out = CopyText(out, CharsetName(to));
  *out++ = '\n';
  rows.Commit(out);
}

}  // namespace glyphwright::cli
