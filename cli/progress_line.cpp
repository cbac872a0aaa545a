#include "progress_line.h"

#include "platform.h"

namespace glyphwright::cli {
namespace {

// Redraws no more often than this: a terminal is slower than the scan.
constexpr std::chrono::milliseconds kRedrawInterval{100};
// Short of 80 columns, so that the carriage return lands on the same line.
constexpr std::size_t kLineWidth = 79;
constexpr std::uint64_t kPercent = 100;

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The last bytes of a path that fit, cut at a character's start.
std::string_view PathTail(std::string_view path, std::size_t room) {
  if (path.size() <= room) return path;
  std::size_t from = path.size() - room;
  while (from < path.size() && IsUtf8Continuation(path[from])) ++from;
  return path.substr(from);
}

}  // namespace

ProgressLine::ProgressLine(std::size_t fileCount)
    // Rows on the same terminal would run through the line, and show progress themselves.
    : Enabled(IsTerminal(StandardStream::Error) && !IsTerminal(StandardStream::Output)),
      ManyFiles(fileCount >= kManyFiles),
      FileCount(fileCount) {}

void ProgressLine::Begin(std::string_view stage, std::string_view path, std::size_t fileNumber) {
  Scanning = stage == "scanning";
  if (Scanning) LongFile = false;
  Stage = stage;
  Path = path;
  FileNumber = fileNumber;
  LastDraw = {};
}

void ProgressLine::OnProgress(std::uint64_t done, std::uint64_t total) {
  if (!Enabled) return;
  if (Scanning && total > kLongFileSize) LongFile = true;
  if (!ManyFiles && !LongFile) return;
  const auto now = std::chrono::steady_clock::now();
  if (DrawnWidth != 0 && now - LastDraw < kRedrawInterval) return;
  LastDraw = now;
  Draw(done, total);
}

void ProgressLine::Draw(std::uint64_t done, std::uint64_t total) {
  const std::uint64_t percent = total == 0 ? kPercent : done * kPercent / total;
  std::string line = "\rglyphwright-cli: ";
  if (FileCount > 1) {
    line += '[';
    line += std::to_string(FileNumber);
    line += '/';
    line += std::to_string(FileCount);
    line += "] ";
  }
  line += Stage;
  line += ' ';
  line += std::to_string(percent);
  line += "% ";
  const std::size_t lineEnd = kLineWidth + 1;  // after the carriage return
  if (line.size() < lineEnd) line += PathTail(Path, lineEnd - line.size());
  const std::size_t width = line.size() - 1;
  if (width < DrawnWidth) line.append(DrawnWidth - width, ' ');
  WriteAll(StandardStream::Error, line);
  DrawnWidth = width;
}

void ProgressLine::Erase() {
  if (DrawnWidth == 0) return;
  std::string blank(DrawnWidth + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  WriteAll(StandardStream::Error, blank);
  DrawnWidth = 0;
}

}  // namespace glyphwright::cli
