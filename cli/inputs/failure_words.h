// The words for an input that did not open as a regular file, one text for
// every command that opens files.
#pragma once

#include <string>
#include <string_view>

#include "byte_file.h"
#include "inputs.h"

namespace glyphwright::cli {

// "cannot open for reading: REASON", "not a regular file", ...: what follows
// "PATH: " in a message; empty when the open succeeded with a regular file.
// linkFolder: the folder of the path that was the link met, named in place of
// the file.
std::string OpenFailureWords(const OpenedInput& opened, FileAccess access, std::string_view linkFolder = {});

}  // namespace glyphwright::cli
