// The companion's commands over the pipeline; each returns the exit code.
#pragma once

#include "command_line.h"

namespace glyphwright::cli {

int RunScan(const CommandLine& command);
int RunRewrite(const CommandLine& command);

// Asked, under undo's lock, before each file is begun: once it says true, undo
// begins no other file, finishes those begun (their bytes, then their flush)
// and counts the rest as not done. It must answer at once (read a flag).
using StopRequested = bool (*)();

// glyphwright-cli undo [--dry-run] LOG: puts the old bytes back where the
// logged file still holds its record with the new byte; skips and reports the
// others. Returns the exit code.
int RunUndo(const Argument& log, bool dryRun, StopRequested stopRequested = nullptr);

}  // namespace glyphwright::cli
