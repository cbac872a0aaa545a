#include "json_text.h"

#include <algorithm>
#include <climits>

#include "hex_digits.h"
#include "utf8.h"

namespace glyphwright::cli {
namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Base64: three bytes make four digits of six bits each.
constexpr std::size_t kGroupBytes = 3;
constexpr std::size_t kGroupDigits = 4;
constexpr unsigned kDigitBits = 6;
constexpr std::uint32_t kDigitMask = 0x3F;
constexpr char kPadding = '=';
constexpr unsigned kFirstPlain = 0x20;

}  // namespace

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
      AppendHexByte(out, byte, HexCase::Lower);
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
