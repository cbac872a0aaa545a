// The companion's commands over the pipeline; each returns the exit code.
#pragma once

#include "command_line.h"

namespace glyphwright::cli {

int RunScan(const CommandLine& command);
int RunRewrite(const CommandLine& command);

// What scan and rewrite share: the inputs, the threads, the paths on rows.
struct PipelineOptions;
PipelineOptions PipelineOptionsOf(const CommandLine& command);

}  // namespace glyphwright::cli
