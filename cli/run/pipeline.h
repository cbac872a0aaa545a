// The streaming pipeline under scan and rewrite: the scheduler's files are the
// inputs, each read in slices (a big file on several threads at once), and
// what each slice found is printed in exactly the order a single thread
// would, holding only a bounded window of finished slices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "console.h"
#include "font_record.h"
#include "inputs.h"
#include "scheduler.h"

namespace glyphwright::cli {

// A big file is read in slices of this size, one read each (plus kRecordSpan
// bytes, so that a record across a split point is found by the slice that
// holds its charset byte). Small enough that a window of finished slices of a
// dense file stays a few MiB, large enough that a read costs little.
inline constexpr std::size_t kDefaultSliceSize = std::size_t{256} << 10;
// A slice whose bytes the work keeps (KeepsScannedBytes) is read with this
// many bytes before it too: a record whose charset byte lies there has its
// signature reaching into the slice.
inline constexpr std::size_t kBytesBeforeSlice = kSignatureSize;
// Tests set a smaller size, so that small files split.
inline constexpr const char* kSliceSizeVariable = "GLYPHWRIGHT_SLICE_SIZE";
// Tests set "always" or "never", so that a file one thread scans goes the
// way they test on any machine; unset, the machine's costs decide.
inline constexpr const char* kMappingsVariable = "GLYPHWRIGHT_MAPPINGS";
// Test runs set it, so that the scheduler checks its own argument as it goes.
inline constexpr const char* kChecksVariable = "GLYPHWRIGHT_CHECKS";

// One file's work, from the moment it is open for reading. Used from several
// workers at once, one slice each.
class FileWork {
 public:
  virtual ~FileWork() = default;
  // Each record of a slice, in ascending offset.
  virtual void OnRecord(const FontRecord& record, SliceOutput& out) = 0;
  // Whether Commit must run for each slice, in slice order.
  virtual bool Commits() const { return false; }
  // On the worker that scanned slice number slice (from 0), right after its
  // scan and before its turn to commit: work that runs beside other slices'
  // (a rewrite's log lines, stores and rows). Every slice handed out comes
  // here; wanted is false when its output is not (it lies past the file's
  // end, or the run stops), and then it was not scanned or only in part.
  virtual void Prepare(std::size_t /*slice*/, SliceOutput&, bool /*wanted*/) {}
  // After every earlier slice's commit, on any worker.
  virtual void Commit(SliceOutput&) {}
  // After the last commit (the file's last slice, or the one that ended it).
  virtual void Finish(SliceOutput&) {}
  // Bytes just read at offset for a unit, before they are scanned, when the
  // command keeps them (KeepsScannedBytes); the first `before` of them (up to
  // kBytesBeforeSlice) lie before the unit. It may show them as an earlier
  // sight of the file left them, and look at them around each record.
  virtual void BeforeScan(std::uint64_t /*offset*/, std::span<std::uint8_t> /*bytes*/, std::size_t /*before*/,
                          SliceOutput&) {}
};

class PipelineCommand {
 public:
  virtual ~PipelineCommand() = default;
  // The work on a file just opened; prefix is its row prefix (escaped path and tab, or empty).
  virtual std::unique_ptr<FileWork> Begin(const InputFile& input, PlatformFile& reader,
                                          std::string prefix) = 0;
  // A command that writes files meets a file twice one sight after the other,
  // and when the output fails finishes the files begun (and names those it
  // changed); one that does not stops at once.
  virtual bool WritesFiles() const = 0;
  // Whether the work reads a slice's bytes after its scan (FileWork::BeforeScan);
  // such files are read into the buffer, never mapped.
  virtual bool KeepsScannedBytes() const { return false; }
  // Before the run: the most workers that scan at once, so that a command
  // keeps what each needs (SliceOutput::Worker is below it) without a lock.
  virtual void Workers(std::size_t /*count*/) {}
  // On the printing thread, once a unit's rows went to the console: from
  // rowsFrom to rowsEnd of the bytes it took. fileNumber counts the files in
  // print order, from 1.
  virtual void RowsPrinted(const InputFile& /*input*/, std::uint64_t /*fileNumber*/, const SliceOutput&,
                           std::uint64_t /*rowsFrom*/, std::uint64_t /*rowsEnd*/) {}
  // On the printing thread, whenever the printer has looked at what the
  // output did (after each unit, at each pause, at the end).
  virtual void OutputLooked(Console&) {}
};

// Whether rows begin with their file's path.
enum class RowPaths {
  Never,
  Always,
  ByDefault,  // as the inputs tell (InputSource::PathsByDefault)
};

struct PipelineOptions {
  InputOptions Inputs;
  RowPaths Paths = RowPaths::Never;
  std::size_t Threads = 1;
  std::size_t SliceSize = kDefaultSliceSize;
};

struct PipelineResult {
  std::uint64_t FilesDone = 0;
  std::uint64_t FilesFailed = 0;
  // Never begun: the output failed, memory ran out or the run was stopped;
  // after an interrupt, only those listed by then.
  std::uint64_t FilesNotDone = 0;
  SystemError OutputError = 0;
  bool MemoryRanOut = false;
  std::array<std::uint64_t, kTallies>
      Tally{};  // the units' tallies summed, those printed or dropped unprinted
};

PipelineResult RunPipeline(const PipelineOptions& options, PipelineCommand& command, Console& console);

// The slice size for this run: kDefaultSliceSize unless the environment says otherwise.
std::size_t SliceSizeFromEnvironment();

}  // namespace glyphwright::cli
