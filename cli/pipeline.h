// The streaming pipeline under scan and rewrite: one thread lists the inputs,
// a pool of workers opens them and scans them (a big file in slices, on
// several threads at once), and the calling thread prints what each slice
// found in exactly the order a single thread would, holding only a bounded
// window of finished slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "change_writer.h"
#include "console.h"
#include "font_record.h"
#include "inputs.h"
#include "text_buffer.h"

namespace glyphwright::cli {

// A big file is read in slices of this size, one read each (plus kRecordSpan
// bytes, so that a record across a split point is found by the slice that
// holds its charset byte). Small enough that a window of finished slices of a
// dense file stays a few MiB, large enough that a read costs little.
inline constexpr std::size_t kDefaultSliceSize = std::size_t{256} << 10;
// Tests set a smaller size, so that small files split.
inline constexpr const char* kSliceSizeVariable = "GLYPHWRIGHT_SLICE_SIZE";

// What one slice of a file gives: rows, then messages, in order.
struct SliceOutput {
  TextBuffer Rows;
  std::vector<std::string> Messages;  // each without the program's prefix
  bool EndsFile = false;              // nothing of the file after this slice is printed
  bool Failed = false;                // the file counts as failed
  bool StopsRun = false;              // no file is started after this one
  std::uint64_t Records = 0;
  std::uint64_t Bytes = 0;  // scanned
  // For the rewrite: the bytes to change, and where each one's row starts in Rows.
  std::vector<ByteChange> Changes;
  std::vector<std::size_t> ChangeRows;
  std::uint64_t AlreadySet = 0;

  void Reset();
};

// One file's work, from the moment it is open for reading. Used from several
// workers at once, one slice each.
class FileWork {
 public:
  virtual ~FileWork() = default;
  // Each record of a slice, in ascending offset.
  virtual void OnRecord(const FontRecord& record, SliceOutput& out) = 0;
  // Whether Commit must run for each slice, in slice order.
  virtual bool Commits() const { return false; }
  // On the worker that scanned the slice, after every earlier slice's commit.
  virtual void Commit(SliceOutput&) {}
  // After the last commit (the file's last slice, or the one that ended it).
  virtual void Finish(SliceOutput&) {}
};

class PipelineCommand {
 public:
  virtual ~PipelineCommand() = default;
  // The work on a file just opened; prefix is its row prefix (escaped path and tab, or empty).
  virtual std::unique_ptr<FileWork> Begin(const InputFile& input, PlatformFile& reader,
                                          std::string prefix) = 0;
  // Whether output that fails stops the run at once (scan) or after the files begun (rewrite).
  virtual bool StopsAtOnceOnOutputFailure() const = 0;
};

struct PipelineOptions {
  InputOptions Inputs;
  bool PathsOnRows = false;
  std::size_t Threads = 1;
  std::size_t SliceSize = kDefaultSliceSize;
};

struct PipelineResult {
  std::uint64_t FilesDone = 0;
  std::uint64_t FilesFailed = 0;
  std::uint64_t FilesNotDone = 0;  // never begun: the output failed or the run was stopped
  SystemError OutputError = 0;
};

PipelineResult RunPipeline(const PipelineOptions& options, PipelineCommand& command, Console& console);

// The slice size for this run: kDefaultSliceSize unless the environment says otherwise.
std::size_t SliceSizeFromEnvironment();

}  // namespace glyphwright::cli
