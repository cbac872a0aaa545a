// The undo log: every byte a rewrite is about to change, recorded and made
// durable before the change; and the undo command that reads it back.
#pragma once

#include <memory>
#include <span>

#include "byte_file.h"
#include "change_writer.h"
#include "command_line.h"
#include "inputs.h"

namespace glyphwright::cli {

class UndoLog {
 public:
  UndoLog();
  ~UndoLog();
  UndoLog(const UndoLog&) = delete;
  UndoLog& operator=(const UndoLog&) = delete;

  // Makes the log; an existing file is never overwritten.
  SystemError Create(const Argument& path);
  // Records the changes about to be made to one file (open as `file`) and
  // returns once they are on disk; batches of several threads share one
  // flush. Once a write or a flush of the log failed, every later call fails
  // with that error, and the log keeps only whole lines.
  SystemError Record(const InputFile& input, const PlatformFile& file, std::span<const ByteChange> changes);
  // The first write or flush that failed, or 0.
  SystemError Failure();
  // Writes the log's end and makes it durable; after a failure, writes nothing.
  SystemError Close();

 private:
  struct State;  // the open log and the lock its writers share
  std::unique_ptr<State> Impl;
};

// Asked, under undo's lock, before each file is begun: once it says true, undo
// begins no other file, finishes those begun (their bytes, then their flush)
// and counts the rest as not done. It must answer at once (read a flag).
using StopRequested = bool (*)();

// glyphwright-cli undo [--dry-run] LOG: puts the old bytes back where the
// logged file still holds its record with the new byte; skips and reports the
// others. Returns the exit code.
int RunUndo(const Argument& log, bool dryRun, StopRequested stopRequested = nullptr);

}  // namespace glyphwright::cli
