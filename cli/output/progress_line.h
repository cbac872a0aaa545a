// Progress on a terminal's stderr: one line for the whole run, redrawn in
// place at most ten times a second, cleared at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "threads.h"

namespace glyphwright::cli {

struct RunProgress {
  std::uint64_t FilesDone = 0;
  std::uint64_t FilesKnown = 0;  // so far: the walk may still be going
  bool AllKnown = false;
  std::uint64_t Bytes = 0;
  std::uint64_t FileSize = 0;  // of the file at work, when it is the run's only one; 0: not told
};

// The line's text: files, bytes and rate; and once the run's size is known
// (every input listed, or one file of known size), the part done and the
// time left at the rate so far.
std::string ProgressText(const RunProgress& progress, std::uint64_t elapsedMilliseconds);

// What the command writes to stdout: the line shares a terminal with no rows.
enum class OutputUse { Rows, None };

class ProgressLine {
 public:
  // Draws nothing unless stderr is a terminal and, for a command that prints
  // rows, stdout is not.
  explicit ProgressLine(OutputUse output = OutputUse::Rows);
  ~ProgressLine() { Erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool Enabled() const { return Active; }
  // Redraws when the last drawing is old enough.
  void Update(const RunProgress& progress);
  // Clears the line; the next update draws it again.
  void Erase();

 private:
  bool Active = false;
  std::size_t DrawnWidth = 0;
  MonotonicClock::time_point Start;
  MonotonicClock::time_point LastDraw;
};

}  // namespace glyphwright::cli
