#include "json_text.h"

#include <algorithm>
#include <climits>

namespace glyphwright::cli {
namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789abcdef";
// Base64: three bytes make four digits of six bits each.
constexpr std::size_t kGroupBytes = 3;
constexpr std::size_t kGroupDigits = 4;
constexpr unsigned kDigitBits = 6;
constexpr std::uint32_t kDigitMask = 0x3F;
constexpr char kPadding = '=';
constexpr unsigned kFirstPlain = 0x20;
constexpr unsigned kContinuationMask = 0xC0;
constexpr unsigned kContinuationBits = 0x80;

bool IsContinuation(unsigned char byte) {
  return (byte & kContinuationMask) == kContinuationBits;
}

// The length of the sequence a lead byte starts, and the range its second
// byte must lie in (which rules out overlong forms, surrogates and code
// points past U+10FFFF); 0 for a byte that starts none.
struct Utf8Lead {
  unsigned Length;
  unsigned char SecondLow;
  unsigned char SecondHigh;
};

Utf8Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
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

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const Utf8Lead lead = LeadOf(byte);
    if (lead.Length == 0 || bytes.size() - i < lead.Length) return false;
    if (lead.Length > 1) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second < lead.SecondLow || second > lead.SecondHigh) return false;
      for (std::size_t k = 2; k < lead.Length; ++k) {
        if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) return false;
      }
    }
    i += lead.Length;
  }
  return true;
}

std::string Base64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + kGroupBytes - 1) / kGroupBytes * kGroupDigits);
  for (std::size_t i = 0; i < bytes.size(); i += kGroupBytes) {
    const std::size_t count = std::min(kGroupBytes, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < kGroupBytes; ++k) {
      const auto byte = k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u;
      group = group << CHAR_BIT | byte;
    }
    // count bytes fill count + 1 digits; padding stands for the rest.
    for (std::size_t d = 0; d < kGroupDigits; ++d) {
      const unsigned shift = static_cast<unsigned>(kGroupDigits - 1 - d) * kDigitBits;
      text += d <= count ? kBase64Digits[(group >> shift) & kDigitMask] : kPadding;
    }
  }
  return text;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= kFirstPlain) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
  out += '"';
}

void AppendJsonData(std::string& out, std::string_view bytes) {
  if (IsUtf8(bytes)) {
    out += R"({"text":)";
    AppendJsonString(out, bytes);
  } else {
    out += R"({"bytes":")";
    out += Base64(bytes);
    out += '"';
  }
  out += '}';
}

}  // namespace glyphwright::cli
