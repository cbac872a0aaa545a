// A font record: charset byte, the signature 03 02 01 22, a length byte, the face name.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace glyphwright {

inline constexpr std::array<std::uint8_t, 4> FontRecordSignature = {0x03, 0x02, 0x01, 0x22};
inline constexpr std::size_t kSignatureSize = FontRecordSignature.size();
// From the charset byte: the signature at +1, the length byte at +5, the name at +6.
inline constexpr std::size_t kSignatureFromCharset = 1;
inline constexpr std::size_t kLengthFromCharset = 1 + kSignatureSize;
inline constexpr std::size_t kFaceFromCharset = kLengthFromCharset + 1;
inline constexpr std::size_t kMaxFaceLength = 255;
// From a charset byte to the last byte the longest face can reach, inclusive.
inline constexpr std::size_t kRecordSpan = kFaceFromCharset + kMaxFaceLength;
// Enough for any 64-bit offset in decimal.
inline constexpr std::size_t kOffsetTextSize = 24;

struct FontRecord {
  std::uint64_t Offset = 0;  // of the charset byte
  std::uint8_t CharsetByte = 0;
  // The bytes actually present, fewer than stated at the end of the file. It
  // points into the scanned bytes: valid only while the record is handed on.
  std::string_view Face;
};

// Decimal, digits only, no sign or leading zeros.
inline std::string_view FormatOffset(std::uint64_t offset, std::span<char, kOffsetTextSize> out) {
  auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), offset);
  (void)ec;  // the buffer always fits a 64-bit value
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

// The offset text back as a number; nothing unless it is all digits.
inline std::optional<std::uint64_t> ParseOffset(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace glyphwright
