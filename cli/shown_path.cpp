/*
 * Picks the platform's escape set at compile time and leaves the rewriting to EscapedText.
 */
#include "shown_path.h"

#include "escaped_text.h"

namespace glyphwright::cli {

std::string ShownPathText(std::string_view path) {
#ifdef _WIN32
  return EscapedText(path, kWindowsPathEscapes);
#else
  return EscapedText(path, kPosixPathEscapes);
#endif
}

}  // namespace glyphwright::cli
