// Everything the user reads of one run, from the printer thread: rows on
// stdout gathered into large writes, messages on stderr in order with them,
// and the progress line. A failed write is told at once, as the first line
// about it; later rows are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "byte_file.h"
#include "progress_line.h"
#include "threads.h"

namespace glyphwright::cli {

// Rows go out in writes of about this size, not one per file.
inline constexpr std::size_t kOutputChunkSize = std::size_t{1} << 20;
// The rows held go out at least this often, so that a failed write is seen
// while it matters.
inline constexpr std::chrono::milliseconds kOutputTick{100};

class Console {
 public:
  // quietWhenReaderGone: a reader that went away is told by the exit status
  // alone, as grep keeps quiet on SIGPIPE.
  explicit Console(bool quietWhenReaderGone = false);
  ~Console() { Flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // False once the output has failed; later rows are dropped.
  bool PrintRows(std::string_view rows);
  // Writes the rows held; false if the output has failed.
  bool Flush();
  // Writes the rows held if kOutputTick has passed since the last write.
  void FlushIfDue();
  // A pipe, a socket or a terminal: someone reads the rows as they come.
  bool ReadAsWritten() const { return Eager; }
  // "glyphwright-cli: " and the message on stderr, after the rows before it.
  void Report(std::string_view message);
  SystemError OutputError() const { return WriteError; }
  // Bytes of rows taken so far, written, held or dropped, and of those the bytes that went out.
  std::uint64_t Taken() const { return TakenBytes; }
  std::uint64_t Delivered() const { return DeliveredBytes; }
  // Of those, the bytes a reader has taken: a pipe's buffer may still hold some.
  std::uint64_t Consumed() const;
  ProgressLine& Progress() { return Line; }

 private:
  bool Write(std::string_view rows);

  std::unique_ptr<char[]> Chunk;
  std::size_t Used = 0;
  SystemError WriteError = 0;
  const bool QuietWhenReaderGone;
  const bool Eager;
  std::uint64_t TakenBytes = 0;
  std::uint64_t DeliveredBytes = 0;
  MonotonicClock::time_point LastWrite;
  ProgressLine Line;
};

}  // namespace glyphwright::cli
