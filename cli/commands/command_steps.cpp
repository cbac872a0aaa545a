/*
 * Turns a parsed command line into the options a pipeline run takes, shapes the prefix of its
 * rows, and reports on the console what went wrong with face encodings or unmatched faces.
 */
#include "command_steps.h"

#include "interrupts.h"
#include "row_format_json.h"
#include "threads.h"

namespace glyphwright::cli {

InputOptions InputOptionsOf(const CommandLine& command) {
  InputOptions options;
  options.Operands = command.Files;
  options.Recursive = command.Recursive;
  options.Includes = command.Includes;
  options.Excludes = command.Excludes;
  options.ExcludedFolders = command.ExcludedFolders;
  options.MaxDepth = command.MaxDepth;
  options.FilesFrom = command.FilesFrom;
  options.NullSeparated = command.NullSeparated;
  return options;
}

PipelineOptions PipelineOptionsOf(const CommandLine& command) {
  PipelineOptions options;
  options.Inputs = InputOptionsOf(command);
  options.Paths = command.Names == FileNames::Always    ? RowPaths::Always
                  : command.Names == FileNames::Default ? RowPaths::ByDefault
                                                        : RowPaths::Never;
  options.Threads = command.Threads != 0 ? command.Threads : Thread::UsableProcessors();
  options.SliceSize = SliceSizeFromEnvironment();
  return options;
}

// JSON is tested first, so it wins over the NUL style and names the path even when the prefix is
// empty because rows name none.
std::string RowPrefixIn(const OutputStyle& style, const InputFile& input, std::string prefix) {
  if (style.Json) return JsonPathField(input.ShownPath);
  // Added as a char, the NUL becomes part of the string; a "\0" literal would append nothing.
  if (style.NullAfterPath && !prefix.empty()) return input.ShownPath + '\0';
  return prefix;
}

void UseFaceEncoding(const FaceEncoding& encoding, Console& console) {
  // The one-argument overload does the work and returns the problems, so this is no recursion.
  for (const std::string& problem : UseFaceEncoding(encoding)) console.Report(problem);
}

// Rewrite derives anyNamed from the finished run's tally, so this must follow the pipeline's
// return.
void TellUnmatchedFaces(const std::vector<std::string>& faces, bool anyNamed, Console& console) {
  // A run cut short may not have met the face; and scan says nothing more then.
  if (console.OutputError() != 0 || FirstInterrupt().ExitCode != 0) return;
  if (const std::string hint = UnmatchedFaceHint(faces, anyNamed); !hint.empty()) console.Report(hint);
}

}  // namespace glyphwright::cli
