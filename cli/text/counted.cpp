/*
 * Puts a count before its noun, with an s unless it is 1: "0 files".
 */
#include "counted.h"

namespace glyphwright::cli {

std::string Counted(std::uint64_t count, std::string_view noun) {
  std::string words = std::to_string(count);
  words += ' ';
  words += noun;
  if (count != 1) words += 's';
  return words;
}

}  // namespace glyphwright::cli
