// One command-line argument, as the system gave it and as words show it.
#pragma once

#include <string>

#include "byte_file.h"

namespace glyphwright::cli {

// One argument as the system gave it (for the engine) and as UTF-8 (for words).
struct Argument {
  const PathChar* Raw = nullptr;
  std::string Text;
};

}  // namespace glyphwright::cli
