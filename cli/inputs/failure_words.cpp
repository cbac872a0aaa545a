/*
 * Turns the outcome of an open into message words; the first case that fits wins: link, not
 * regular, success, then the system's reason.
 */
#include "failure_words.h"

#include "platform.h"
#include "shown_path.h"

namespace glyphwright::cli {

std::string OpenFailureWords(const OpenedInput& opened, FileAccess access, std::string_view linkFolder) {
  // An empty linkFolder gives "it", the file itself; otherwise the folder is named.
  if (opened.IsSymlink)
    return "not opened: " + (linkFolder.empty() ? std::string("it") : ShownPathText(linkFolder)) +
           " is a symbolic link now (links are not followed)";
  if (opened.NotRegular) return NotRegularWords(opened);
  if (opened.Error == 0) return {};
  const char* purpose =
      access == FileAccess::ReadWrite ? "cannot open for writing: " : "cannot open for reading: ";
  return purpose + SystemReason(opened.Error);
}

}  // namespace glyphwright::cli
