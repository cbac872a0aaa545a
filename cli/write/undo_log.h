// The undo log: every byte a rewrite is about to change, recorded and made
// durable before the change (its lines: undo_log_lines.h).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "argument.h"
#include "byte_file.h"
#include "change_writer.h"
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
  // text is the caller's, reused for the lines: it is held until they are written.
  SystemError Record(const InputFile& input, const PlatformFile& file, std::span<const ByteChange> changes,
                     std::string& text);
  // The first write or flush that failed, or 0.
  SystemError Failure();
  // Writes the log's end and makes it durable; after a failure, writes nothing.
  SystemError Close();

 private:
  struct State;  // the open log and the lock its writers share
  std::unique_ptr<State> Impl;
};

}  // namespace glyphwright::cli
