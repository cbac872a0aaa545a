// What scan and rewrite share: their options for the pipeline, their rows'
// prefix, and the words about -E and --face told around a run.
#pragma once

#include <string>
#include <vector>

#include "code_page.h"
#include "command_line.h"
#include "console.h"
#include "pipeline.h"

namespace glyphwright::cli {

// The inputs' part of the command line; the Arguments must outlive the result.
InputOptions InputOptionsOf(const CommandLine& command);
// The inputs, the threads, the paths on rows.
PipelineOptions PipelineOptionsOf(const CommandLine& command);

// A file's rows' prefix in this style, from the pipeline's (the escaped path
// and a tab, or empty when rows name no path): a JSON row's path field, or
// the path as it is and a NUL.
std::string RowPrefixIn(const OutputStyle& style, const InputFile& input, std::string prefix);

// How this run shows and matches faces, set before its threads start; a line
// on the console for each code page the system cannot convert.
void UseFaceEncoding(const FaceEncoding& encoding, Console& console);
// After a run in which no --face matched though one was UTF-8 text compared as bytes.
void TellUnmatchedFaces(const std::vector<std::string>& faces, bool anyNamed, Console& console);

}  // namespace glyphwright::cli
