// The words for an input that did not open as a regular file, one text for
// every command that opens files.
#pragma once

#include <string>

#include "byte_file.h"
#include "inputs.h"

namespace glyphwright::cli {

// "cannot open for reading: REASON", "not a regular file", ...: what follows
// "PATH: " in a message; empty when the open succeeded with a regular file.
std::string OpenFailureWords(const OpenedInput& opened, FileAccess access);

}  // namespace glyphwright::cli
