// Everything the user reads of one run, from the printer thread: rows on
// stdout gathered into large writes, messages on stderr in order with them,
// and the progress line.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "byte_file.h"
#include "progress_line.h"

namespace glyphwright::cli {

// Rows go out in writes of about this size, not one per file.
inline constexpr std::size_t kOutputChunkSize = std::size_t{1} << 20;

class Console {
 public:
  Console();
  ~Console() { Flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // False once the output has failed; later rows are dropped.
  bool PrintRows(std::string_view rows);
  // Writes the rows held; false if the output has failed.
  bool Flush();
  // "glyphwright-cli: " and the message on stderr, after the rows before it.
  void Report(std::string_view message);
  SystemError OutputError() const { return WriteError; }
  // Bytes of rows taken and not yet written.
  std::size_t Held() const { return Used; }
  ProgressLine& Progress() { return Line; }

 private:
  std::unique_ptr<char[]> Chunk;
  std::size_t Used = 0;
  SystemError WriteError = 0;
  ProgressLine Line;
};

}  // namespace glyphwright::cli
