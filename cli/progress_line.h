// Progress on a terminal's stderr: one line, redrawn in place, cleared at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "progress.h"

namespace glyphwright::cli {

// Work this long is worth a progress line: a file this large, or this many files.
inline constexpr std::uint64_t kLongFileSize = std::uint64_t{256} << 20;
inline constexpr std::size_t kManyFiles = 10;

class ProgressLine final : public ProgressSink {
 public:
  // Draws nothing unless stderr is a terminal and stdout is not.
  explicit ProgressLine(std::size_t fileCount);
  ~ProgressLine() override { Erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A new stage: "scanning" a file's bytes or "rewriting" its rows.
  void Begin(std::string_view stage, std::string_view path, std::size_t fileNumber);
  // Whether the file being scanned is long enough to show (its stages follow).
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  // Clears the line; the next report draws it again.
  void Erase();

 private:
  void Draw(std::uint64_t done, std::uint64_t total);

  bool Enabled = false;
  bool ManyFiles = false;
  bool LongFile = false;
  bool Scanning = false;
  std::size_t FileCount = 0;
  std::size_t FileNumber = 0;
  std::string Stage;
  std::string Path;
  std::size_t DrawnWidth = 0;
  std::chrono::steady_clock::time_point LastDraw{};
};

}  // namespace glyphwright::cli
