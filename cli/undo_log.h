// The undo log: every byte a rewrite is about to change, recorded and handed
// to the system before the change; and the undo command that reads it back.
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
  // Records the changes about to be made to one file and writes them through
  // to the system before returning. Safe from several threads.
  SystemError Record(const InputFile& input, std::span<const ByteChange> changes);
  // Writes the log's end, makes it durable.
  SystemError Close();

 private:
  struct State;  // the open log and the lock its writers share
  std::unique_ptr<State> Impl;
};

// glyphwright-cli undo LOG: puts the old bytes back where the new byte is
// still there; skips and reports the others. Returns the exit code.
int RunUndo(const Argument& log);

}  // namespace glyphwright::cli
