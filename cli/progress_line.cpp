/*
 * Draws file counts, MiB read and speed on stderr as one line that overwrites itself through a
 * carriage return. The constructor decides once whether to draw, and Update then returns early
 * while the last drawing is too recent. DrawnWidth ties Update to Erase: it holds how many columns
 * may carry text, so that shorter lines are padded and clearing covers everything.
 */
#include "progress_line.h"

#include <array>
#include <charconv>

#include "platform.h"

namespace glyphwright::cli {
namespace {

// Ten redraws a second at most; a run shorter than that shows nothing.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kTenths = 10;
constexpr std::int64_t kMillisecondsPerSecond = 1000;
constexpr std::size_t kNumberCapacity = 24;

void AppendNumber(std::string& text, std::uint64_t value) {
  std::array<char, kNumberCapacity> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  (void)error;  // room for any 64-bit value
  text.append(digits.data(), end);
}

// Tenths as "N.N": the figures a progress line needs, without a printf.
void AppendTenths(std::string& text, std::uint64_t tenths) {
  AppendNumber(text, tenths / kTenths);
  text += '.';
  AppendNumber(text, tenths % kTenths);
}

}  // namespace

ProgressLine::ProgressLine()
    : Active(IsTerminal(StandardStream::Error) && !IsTerminal(StandardStream::Output)),
      Start(MonotonicClock::now()),
      LastDraw(Start) {}

void ProgressLine::Update(const RunProgress& progress) {
  if (!Active) return;
  const auto now = MonotonicClock::now();
  if (now - LastDraw < kRedrawInterval) return;
  LastDraw = now;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - Start).count();
  // At least 1, because it divides below.
  const std::uint64_t milliseconds = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 1;
  std::string line = "glyphwright-cli: ";
  AppendNumber(line, progress.FilesDone);
  line += '/';
  AppendNumber(line, progress.FilesKnown);
  if (!progress.AllKnown) line += '+';
  line += " files, ";
  // Multiplying before dividing keeps the tenth: 1572864 bytes give 15 tenths, shown as 1.5.
  AppendTenths(line, progress.Bytes * kTenths / kMebibyte);
  line += " MiB, ";
  AppendNumber(
      line, progress.Bytes / milliseconds * static_cast<std::uint64_t>(kMillisecondsPerSecond) / kMebibyte);
  line += " MiB/s";
  std::string text = "\r" + line;
  const std::size_t width = line.size();
  // Spaces cover what a wider line left behind: after 40 columns, a line of 37 gets three.
  if (width < DrawnWidth) text.append(DrawnWidth - width, ' ');
  // The widest line since the last Erase, not the latest one.
  DrawnWidth = width > DrawnWidth ? width : DrawnWidth;
  WriteAll(StandardStream::Error, text);
}

void ProgressLine::Erase() {
  if (DrawnWidth == 0) return;
  // Two more than the width, for the carriage returns at both ends: 40 columns take 42 characters,
  // and the cursor ends at the line's start.
  std::string blank(DrawnWidth + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  WriteAll(StandardStream::Error, blank);
  DrawnWidth = 0;
}

}  // namespace glyphwright::cli
