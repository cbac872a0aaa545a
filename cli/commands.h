// The companion's commands over the engine; each returns the exit code.
#pragma once

#include "command_line.h"

namespace glyphwright::cli {

int RunScan(const CommandLine& command);
int RunRewrite(const CommandLine& command);

}  // namespace glyphwright::cli
