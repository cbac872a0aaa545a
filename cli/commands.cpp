/*
 * Runs the scan and rewrite commands over the files one after another and turns each result into
 * rows, messages and an exit code. A scan sends its records straight to a printer, while a rewrite
 * first gathers a file's records in a table and changes the file only from a complete one. A file
 * that fails is reported and counted and the loop goes on; an output error ends it. Rows and
 * messages of a run go through one Console, which keeps them in order.
 */
#include "commands.h"

#include <cstdint>
#include <string>

#include "output_buffer.h"
#include "platform.h"
#include "progress_line.h"
#include "row_stores.h"
#include "scan.h"

namespace glyphwright::cli {
namespace {

constexpr std::string_view kMessagePrefix = "glyphwright-cli: ";

// Everything the user reads of one run: rows on stdout, words on stderr, in order.
struct Console {
  explicit Console(std::size_t fileCount) : Progress(fileCount) {}

  void Report(std::string_view text) {
    Output.Flush();  // the rows before a message come before it on a terminal too
    // The progress line goes before the message is written, so that the two don't share a terminal
    // line.
    Progress.Erase();
    WriteAll(StandardStream::Error, std::string(kMessagePrefix) + std::string(text) + "\n");
  }

  // Flushes the rows; false, and said why, when they could not be written.
  bool FinishOutput() {
    // The flush comes before the error is read, since the last rows held may be the very ones that
    // cannot be written.
    Output.Flush();
    Progress.Erase();
    if (Output.Error() == 0) return true;
    Report("cannot write the output: " + SystemReason(Output.Error()));
    return false;
  }

  OutputBuffer Output;
  ProgressLine Progress;
};

// Only 1 takes the bare noun: "1 record", but "0 records" and "2 records". The noun must form its
// plural with a plain "s".
std::string Counted(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The words for a failure that left the file as it was.
std::string UntouchedFailure(EngineStatus status, SystemError error, bool forWriting) {
  // Read, write and flush failures are worded by the callers before they come here; one that did
  // arrive would get the general "failed: " text.
  switch (status) {
    case EngineStatus::PathEmpty:
      return "empty file name";
    case EngineStatus::PathIsDirectory:
      return "is a directory, not a file";
    case EngineStatus::FileMissing:
      return "cannot find the file: " + SystemReason(error);
    case EngineStatus::OpenFailed:
      return std::string(forWriting ? "cannot open for reading and writing: " : "cannot open for reading: ") +
             SystemReason(error);
    case EngineStatus::NoSelection:
      return "no charset chosen";
    default:
      return "failed: " + SystemReason(error);
  }
}

std::string ScanFailure(const ScanResult& result) {
  // The rows found before the failure are counted in the message, as in "read failed after 3
  // records: " and the system's reason.
  if (result.Status == EngineStatus::ReadFailed) {
    return "read failed after " + Counted(result.RowsFound, "record") + ": " + SystemReason(result.Error);
  }
  return UntouchedFailure(result.Status, result.Error, false);
}

std::string RewriteFailure(const RewriteResult& result, RewriteMode mode) {
  // Built before the switch because three of the failures tell how far the rewrite got, each with
  // its own word on the state of the rest.
  const std::string written = Counted(result.Rewritten, "record") + " rewritten";
  switch (result.Status) {
    case EngineStatus::ReadFailed:
      return "read failed during the rewrite (" + written +
             ", the rest unchanged): " + SystemReason(result.Error);
    case EngineStatus::WriteFailed:
      return "write failed (" + written + " before it, the rest unchanged): " + SystemReason(result.Error);
    case EngineStatus::FlushFailed:
      return "flushing to disk failed (" + written +
             ", which may not all have reached the disk): " + SystemReason(result.Error);
    default:
      // A dry run's open failure speaks of reading alone; only Write mode mentions writing.
      return UntouchedFailure(result.Status, result.Error, mode == RewriteMode::Write);
  }
}

// The rewrite got as far as the file's bytes: its rows are worth showing.
bool RewriteRan(EngineStatus status) {
  return status == EngineStatus::Ok || status == EngineStatus::ReadFailed ||
         status == EngineStatus::WriteFailed || status == EngineStatus::FlushFailed;
}

// With one file the rows carry no path; with two or more each prefix is the path and a tab.
std::string PathPrefix(const CommandLine& command, const std::string& path) {
  return command.Files.size() > 1 ? path + "\t" : std::string();
}

}  // namespace

int RunScan(const CommandLine& command) {
  Console console(command.Files.size());
  bool anyFailed = false;
  for (std::size_t i = 0; i < command.Files.size(); ++i) {
    const Argument& file = *command.Files[i];
    const std::string prefix = PathPrefix(command, file.Text);
    ScanPrinter printer(console.Output, prefix);
    console.Progress.Begin("scanning", file.Text, i + 1);
    const ScanResult result = ScanFile(file.Raw, printer, &console.Progress);
    // Finished whatever the status and before the message, so that a scan that broke off still has
    // its printer closed ahead of the words about it.
    printer.Finish();
    if (result.Status != EngineStatus::Ok) {
      anyFailed = true;
      console.Report(file.Text + ": " + ScanFailure(result));
    }
    // FinishOutput below sees the same error, reports it and makes the exit code a failure.
    if (console.Output.Error() != 0) break;  // nowhere left to print
  }
  if (!console.FinishOutput()) anyFailed = true;
  return anyFailed ? kExitFileFailed : kExitOk;
}

int RunRewrite(const CommandLine& command) {
  Console console(command.Files.size());
  std::uint64_t rewritten = 0;
  std::uint64_t skipped = 0;
  std::size_t filesFailed = 0;
  RowTable table;
  for (std::size_t i = 0; i < command.Files.size(); ++i) {
    const Argument& file = *command.Files[i];
    // The table is shared by all files, so it must be emptied before each scan, or one file's
    // records would be applied to the next.
    table.Clear();
    console.Progress.Begin("scanning", file.Text, i + 1);
    const ScanResult scan = ScanFile(file.Raw, table, &console.Progress);
    if (scan.Status != EngineStatus::Ok) {
      // Nothing is written from a partial list.
      ++filesFailed;
      console.Report(file.Text + ": " + ScanFailure(scan) + "; nothing written");
      continue;
    }
    console.Progress.Begin("rewriting", file.Text, i + 1);
    const RewriteResult result =
        RewriteCharsets(file.Raw, table, command.FromIndex, command.ToIndex, command.Mode, &console.Progress);
    // Added before the status is looked at: records rewritten ahead of a failure count in the
    // totals too.
    rewritten += result.Rewritten;
    skipped += result.Skipped;
    // Printed before the failure is reported, so that the message follows the rows it speaks of.
    if (RewriteRan(result.Status)) table.Print(console.Output, PathPrefix(command, file.Text));
    if (result.Status != EngineStatus::Ok) {
      ++filesFailed;
      console.Report(file.Text + ": " + RewriteFailure(result, command.Mode));
    }
    if (console.Output.Error() != 0) break;
  }
  // The rows are finished before the summary, which is then the last thing said, and the result is
  // kept for the exit code.
  const bool outputWritten = console.FinishOutput();
  const bool dryRun = command.Mode == RewriteMode::DryRun;
  // Reads like "dry run, nothing written: 3 records would be rewritten, 1 skipped, 0 files
  // failed". It goes to stderr, which leaves stdout to the rows.
  console.Report((dryRun ? "dry run, nothing written: " : "") + Counted(rewritten, "record") +
                 (dryRun ? " would be rewritten, " : " rewritten, ") + std::to_string(skipped) +
                 " skipped, " + Counted(filesFailed, "file") + " failed");
  return filesFailed != 0 || !outputWritten ? kExitFileFailed : kExitOk;
}

}  // namespace glyphwright::cli
