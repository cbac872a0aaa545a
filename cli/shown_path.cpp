/*
 * Makes control bytes in a path visible for display only: a backslash stays as it is, so the
 * result cannot always be turned back into the path.
 */
#include "shown_path.h"

namespace glyphwright::cli {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string ShownPathText(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  for (const char c : path) {
    // As unsigned, bytes from 0x80 up, such as those of UTF-8, compare as large and are kept.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && byte != kDelete) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kHexDigits[byte >> 4];
    shown += kHexDigits[byte & 0x0F];
  }
  return shown;
}

}  // namespace glyphwright::cli
