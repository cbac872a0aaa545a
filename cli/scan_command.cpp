// scan: every record of every input, as a row.

#include "commands.h"
#include "pipeline.h"
#include "platform.h"
#include "row_format.h"
#include "threads.h"

namespace glyphwright::cli {
namespace {

// Writes each record as one row into the slice's own buffer, with the charset the record already
// holds.
class ScanWork final : public FileWork {
 public:
  explicit ScanWork(std::string prefix) : Prefix(std::move(prefix)) {}
  void OnRecord(const FontRecord& record, SliceOutput& out) override {
    AppendRow(out.Rows, Prefix, record, record.CharsetByte);
  }

 private:
  const std::string Prefix;
};

class ScanCommand final : public PipelineCommand {
 public:
  // Each input gets its own work object, which owns the path prefix its rows start with.
  std::unique_ptr<FileWork> Begin(const InputFile&, PlatformFile&, std::string prefix) override {
    return std::make_unique<ScanWork>(std::move(prefix));
  }
  bool StopsAtOnceOnOutputFailure() const override { return true; }
};

}  // namespace

PipelineOptions PipelineOptionsOf(const CommandLine& command) {
  PipelineOptions options;
  options.Inputs.Operands = command.Files;
  options.Inputs.Recursive = command.Recursive;
  options.Inputs.Includes = command.Includes;
  options.Inputs.Excludes = command.Excludes;
  options.Inputs.FilesFrom = command.FilesFrom;
  options.Inputs.NullSeparated = command.NullSeparated;
  // The inputs must be filled in before this, since PathsByDefault judges by them. Always wins
  // outright; a setting other than Always or Default leaves the paths off.
  options.PathsOnRows = command.Names == FileNames::Always ||
                        (command.Names == FileNames::Default && PathsByDefault(options.Inputs));
  const unsigned cores = Thread::hardware_concurrency();
  // A count of 0 on the command line means one thread per core: 0 on 8 cores gives 8, while 3
  // stays 3. The core count can itself be 0 when unknown, hence the fallback to 1.
  options.Threads = command.Threads != 0 ? command.Threads : (cores != 0 ? cores : 1);
  options.SliceSize = SliceSizeFromEnvironment();
  return options;
}

int RunScan(const CommandLine& command) {
  const PipelineOptions options = PipelineOptionsOf(command);
  ScanCommand scan;
  Console console;
  const PipelineResult result = RunPipeline(options, scan, console);
  bool failed = result.FilesFailed != 0;
  // Flush stands first so that it runs even when the pipeline has already met an output error. A
  // broken pipe still gives the failing exit code; only the message is left out.
  if (!console.Flush() || result.OutputError != 0) {
    failed = true;
    // A reader that went away is no failure worth words, as grep keeps quiet on SIGPIPE.
    if (!IsBrokenPipe(console.OutputError()))
      console.Report("cannot write the output: " + SystemReason(console.OutputError()));
  }
  return failed ? kExitFileFailed : kExitOk;
}

}  // namespace glyphwright::cli
