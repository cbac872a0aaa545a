#include "utf8.h"

namespace glyphwright::cli {
namespace {

constexpr unsigned char kAsciiEnd = 0x80;
constexpr unsigned kContinuationMask = 0xC0;
constexpr unsigned kContinuationTag = 0x80;
constexpr unsigned kContinuationBits = 0x3F;
constexpr unsigned kBitsPerContinuation = 6;

// The length of the sequence a lead byte starts, and the range its second
// byte must lie in (which rules out overlong forms, surrogates and code
// points past U+10FFFF); Length 0 for a byte that starts none.
struct Utf8Lead {
  std::size_t Length;
  unsigned char SecondLow;
  unsigned char SecondHigh;
};

constexpr Utf8Lead LeadOf(unsigned char byte) {
  if (byte < kAsciiEnd) return {1, 0, 0};
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsContinuation(unsigned char byte) {
  return (byte & kContinuationMask) == kContinuationTag;
}

unsigned char ByteAt(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

// The length of the well-formed sequence at bytes[at], or 0.
std::size_t SequenceAt(std::string_view bytes, std::size_t at) {
  const Utf8Lead lead = LeadOf(ByteAt(bytes, at));
  if (lead.Length <= 1) return lead.Length;
  if (bytes.size() - at < lead.Length) return 0;
  const unsigned char second = ByteAt(bytes, at + 1);
  if (second < lead.SecondLow || second > lead.SecondHigh) return 0;
  for (std::size_t k = 2; k < lead.Length; ++k) {
    if (!IsContinuation(ByteAt(bytes, at + k))) return 0;
  }
  return lead.Length;
}

}  // namespace

Utf8Character Utf8At(std::string_view bytes, std::size_t at) {
  const unsigned char lead = ByteAt(bytes, at);
  if (lead < kAsciiEnd) return {lead, 1};
  const std::size_t length = SequenceAt(bytes, at);
  if (length == 0) return {};
  // The lead keeps the bits below its length's marker: 5, 4 or 3 of them.
  char32_t code = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k)
    code = code << kBitsPerContinuation | (ByteAt(bytes, at + k) & kContinuationBits);
  return {code, length};
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = SequenceAt(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code) {
  constexpr char32_t kTwoBytesFrom = 0x80, kThreeBytesFrom = 0x800, kFourBytesFrom = 0x10000;
  constexpr unsigned kLeads[] = {0xC0, 0xE0, 0xF0};  // by the number of continuation bytes
  if (code < kTwoBytesFrom) {
    out += static_cast<char>(code);
    return;
  }
  const unsigned continuations = code < kThreeBytesFrom ? 1 : code < kFourBytesFrom ? 2 : 3;
  out += static_cast<char>(kLeads[continuations - 1] | (code >> (kBitsPerContinuation * continuations)));
  for (unsigned i = continuations; i-- > 0;)
    out += static_cast<char>(kContinuationTag | ((code >> (kBitsPerContinuation * i)) & kContinuationBits));
}

}  // namespace glyphwright::cli
