// Font records as their layout defines them (a charset byte, the signature
// 03 02 01 22, a length byte, that many face bytes), written and found with
// nothing of the engine or the companion: the tests' one planter and one
// reference scan, so that an expected row never comes from the code under test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glyphwright::test {

inline constexpr std::string_view kRecordSignature{"\x03\x02\x01\x22", 4};
// Counted from the charset byte.
inline constexpr std::size_t kRecordLengthAt = 1 + kRecordSignature.size();
inline constexpr std::size_t kRecordFaceAt = kRecordLengthAt + 1;

struct ReferenceRecord {
  std::uint64_t Offset = 0;  // of the charset byte
  std::uint8_t Charset = 0;
  std::string Face;  // what the file holds of it: shorter when the file ends first
  bool operator==(const ReferenceRecord&) const = default;
};

// Every signature from offset 1 on is a record whose charset byte is the byte
// before it, a signature inside another record's face too; one at offset 0 has
// no charset byte.
inline std::vector<ReferenceRecord> ReferenceScan(std::string_view bytes) {
  std::vector<ReferenceRecord> records;
  for (std::size_t at = 1; at + kRecordSignature.size() <= bytes.size(); ++at) {
    if (bytes.substr(at, kRecordSignature.size()) != kRecordSignature) continue;
    const std::size_t charsetAt = at - 1;
    const std::size_t lengthAt = charsetAt + kRecordLengthAt;
    ReferenceRecord record{charsetAt, static_cast<std::uint8_t>(bytes[charsetAt]), ""};
    if (lengthAt < bytes.size()) {
      const std::size_t length = static_cast<unsigned char>(bytes[lengthAt]);
      record.Face = std::string(bytes.substr(charsetAt + kRecordFaceAt, length));
    }
    records.push_back(std::move(record));
  }
  return records;
}

inline std::vector<ReferenceRecord> ReferenceScan(const std::vector<std::uint8_t>& bytes) {
  return ReferenceScan(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The charset names of the Windows GDI constants; "???" for the other bytes.
inline std::string_view ReferenceCharsetName(std::uint8_t byte) {
  struct Named {
    std::uint8_t Byte;
    std::string_view Name;
  };
  static constexpr Named kNames[] = {
      {0x00, "ANSI_CHARSET"},        {0x01, "DEFAULT_CHARSET"},    {0x02, "SYMBOL_CHARSET"},
      {0x80, "SHIFTJIS_CHARSET"},    {0x81, "HANGEUL_CHARSET"},    {0x86, "GB2312_CHARSET"},
      {0x88, "CHINESEBIG5_CHARSET"}, {0xFF, "OEM_CHARSET"},        {0x82, "JOHAB_CHARSET"},
      {0xB1, "HEBREW_CHARSET"},      {0xB2, "ARABIC_CHARSET"},     {0xA1, "GREEK_CHARSET"},
      {0xA2, "TURKISH_CHARSET"},     {0xA3, "VIETNAMESE_CHARSET"}, {0xDE, "THAI_CHARSET"},
      {0xEE, "EASTEUROPE_CHARSET"},  {0xCC, "RUSSIAN_CHARSET"},    {0x4D, "MAC_CHARSET"},
      {0xBA, "BALTIC_CHARSET"},
  };
  for (const Named& named : kNames) {
    if (named.Byte == byte) return named.Name;
  }
  return "???";
}

// The bytes of one whole record.
inline std::string RecordText(std::uint8_t charset, std::string_view face) {
  std::string text(1, static_cast<char>(charset));
  text.append(kRecordSignature);
  text.push_back(static_cast<char>(face.size()));
  text.append(face);
  return text;
}

inline std::vector<std::uint8_t> RecordBytes(std::uint8_t charset, std::string_view face) {
  const std::string text = RecordText(charset, face);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Past the end of the bytes a planted record either makes them grow, or is
// cut where they end (a record cut off by the end of its file).
enum class PastTheEnd { Grow, Cut };

// Writes the record over the bytes there.
template <class ByteContainer>
void PlantRecord(ByteContainer& bytes, std::size_t offset, std::uint8_t charset, std::string_view face,
                 PastTheEnd end = PastTheEnd::Grow) {
  const std::string record = RecordText(charset, face);
  if (end == PastTheEnd::Grow && bytes.size() < offset + record.size()) bytes.resize(offset + record.size());
  const std::size_t fits = offset < bytes.size() ? std::min(record.size(), bytes.size() - offset) : 0;
  std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(fits),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size())));
}

}  // namespace glyphwright::test
