/*
 * Turns the outcome of an open into message words, testing the kind of file before the system
 * error, so a link is named even when Error is set.
 */
#include "failure_words.h"

#include "platform.h"

namespace glyphwright::cli {

std::string OpenFailureWords(const OpenedInput& opened, FileAccess access) {
  if (opened.IsSymlink) return "not opened: it is a symbolic link now (links are not followed)";
  if (opened.NotRegular) return NotRegularWords(opened);
  if (opened.Error == 0) return {};
  const char* purpose =
      access == FileAccess::ReadWrite ? "cannot open for writing: " : "cannot open for reading: ";
  return purpose + SystemReason(opened.Error);
}

}  // namespace glyphwright::cli
