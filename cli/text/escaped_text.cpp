/*
 * Writes bytes as text with escapes and reads such text back, both under one EscapeRules value
 * that picks the form, the hex case and the bytes left as they are. AppendEscaped and EscapedText
 * go through CopyEscaped, which writes into room its caller has made; UnescapedText goes the other
 * way. The opener is itself always escaped, so in escaped text an opener always begins an escape.
 */
#include "escaped_text.h"

#include <cstdint>
#include <cstring>

#include "hex_digits.h"

namespace glyphwright::cli {
namespace {

constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstHighByte = 0x80;

constexpr std::size_t kWordSize = sizeof(std::uint64_t);
constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

constexpr char OpenerOf(const EscapeRules& rules) {
  return rules.Form == EscapeForm::Angle ? '<' : '\\';
}

// AnyEscaped makes the same choice for eight bytes at once, so a change to either test has to be
// made in both.
bool IsPlain(unsigned char byte, const EscapeRules& rules) {
  if (byte < rules.FirstPlain || byte == kDelete || byte == static_cast<unsigned char>(OpenerOf(rules)))
    return false;
  return byte < kFirstHighByte || rules.HighBytesPlain;
}

// A high bit in some byte of the word exactly when a byte is below limit
// (limit at most 0x80), whatever the other bytes hold.
constexpr std::uint64_t BytesBelow(std::uint64_t word, unsigned limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}

// The XOR turns each byte that equals the wanted one into zero, the only value below 1.
constexpr std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  return BytesBelow(word ^ (kEveryByte * byte), 1);
}

// Whether any of the eight bytes is escaped.
bool AnyEscaped(std::uint64_t word, const EscapeRules& rules) {
  // BytesBelow passes over bytes of 0x80 and up, so these need a test of their own.
  const std::uint64_t high = rules.HighBytesPlain ? 0 : word & kHighBits;
  const std::uint64_t opener = BytesEqual(word, static_cast<unsigned char>(OpenerOf(rules)));
  return (high | BytesBelow(word, rules.FirstPlain) | BytesEqual(word, kDelete) | opener) != 0;
}

// A newline (0x0A) becomes \x0A or <0A> with upper-case digits; a backslash is doubled in the
// backslash form, while < has no short form and becomes <3C>.
char* CopyEscapedByte(char* out, unsigned char byte, const EscapeRules& rules) {
  if (rules.Form == EscapeForm::Backslash && byte == '\\') {
    *out++ = '\\';
    *out++ = '\\';
    return out;
  }
  *out++ = OpenerOf(rules);
  if (rules.Form == EscapeForm::Backslash) *out++ = 'x';
  out = CopyHexByte(out, byte, rules.UpperCaseHex ? HexCase::Upper : HexCase::Lower);
  if (rules.Form == EscapeForm::Angle) *out++ = '>';
  return out;
}

}  // namespace

char* CopyEscaped(char* out, std::string_view bytes, const EscapeRules& rules) {
  // Eight plain bytes at a time, the usual case.
  std::size_t i = 0;
  for (; i + kWordSize <= bytes.size(); i += kWordSize) {
    std::uint64_t word = 0;
    // Copied rather than read through a cast pointer, as the text may start at any address.
    std::memcpy(&word, bytes.data() + i, kWordSize);
    // From the first word that holds an escaped byte, the loop below takes all the rest byte by
    // byte.
    if (AnyEscaped(word, rules)) break;
    std::memcpy(out, &word, kWordSize);
    out += kWordSize;
  }
  for (const char c : bytes.substr(i)) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlain(byte, rules)) {
      *out++ = c;
    } else {
      out = CopyEscapedByte(out, byte, rules);
    }
  }
  return out;
}

void AppendEscaped(std::string& text, std::string_view bytes, const EscapeRules& rules) {
  const std::size_t used = text.size();
  // Room for the worst case first, cut back to what was written. The resize may move the text, so
  // bytes must not view it.
  text.resize(used + bytes.size() * kMostEscapedCharsPerByte);
  const char* end = CopyEscaped(text.data() + used, bytes, rules);
  text.resize(static_cast<std::size_t>(end - text.data()));
}

std::string EscapedText(std::string_view bytes, const EscapeRules& rules) {
  std::string text;
  AppendEscaped(text, bytes, rules);
  return text;
}

std::optional<std::string> UnescapedText(std::string_view text, const EscapeRules& rules,
                                         UnescapedBytes unescaped) {
  const char opener = OpenerOf(rules);
  std::string bytes;
  bytes.reserve(text.size());
  std::string_view rest = text;
  while (!rest.empty()) {
    const char c = rest.front();
    rest.remove_prefix(1);
    if (c != opener) {
      // Refused takes only what CopyEscaped could have written: a raw byte that the rules escape
      // fails the whole text.
      if (unescaped == UnescapedBytes::Refused && !IsPlain(static_cast<unsigned char>(c), rules))
        return std::nullopt;
      bytes += c;
      continue;
    }
    if (rules.Form == EscapeForm::Backslash) {
      if (rest.starts_with('\\')) {
        rest.remove_prefix(1);
        bytes += '\\';
        continue;
      }
      if (!rest.starts_with('x')) return std::nullopt;
      rest.remove_prefix(1);
    }
    // The size is tested first, so an escape cut off at the end gives nothing.
    const std::optional<std::uint8_t> byte =
        rest.size() < kHexDigitsPerByte ? std::nullopt : ParseHexByte(rest.substr(0, kHexDigitsPerByte));
    if (!byte) return std::nullopt;
    rest.remove_prefix(kHexDigitsPerByte);
    if (rules.Form == EscapeForm::Angle) {
      if (!rest.starts_with('>')) return std::nullopt;
      rest.remove_prefix(1);
    }
    // The byte is not checked against the rules: <41> reads as A, though A may need no escape.
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

}  // namespace glyphwright::cli
