#include "progress_line.h"

#include <algorithm>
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
constexpr std::uint64_t kPercent = 100;
constexpr std::uint64_t kSecondsPerMinute = 60;
constexpr std::uint64_t kMinutesPerHour = 60;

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

// Two digits, as in 1:05.
void AppendTwoDigits(std::string& text, std::uint64_t value) {
  if (value < kTenths) text += '0';
  AppendNumber(text, value);
}

// M:SS, or H:MM:SS from an hour.
void AppendDuration(std::string& text, std::uint64_t seconds) {
  const std::uint64_t minutes = seconds / kSecondsPerMinute;
  if (minutes >= kMinutesPerHour) {
    AppendNumber(text, minutes / kMinutesPerHour);
    text += ':';
    AppendTwoDigits(text, minutes % kMinutesPerHour);
  } else {
    AppendNumber(text, minutes);
  }
  text += ':';
  AppendTwoDigits(text, seconds % kSecondsPerMinute);
}

}  // namespace

std::string ProgressText(const RunProgress& progress, std::uint64_t elapsedMilliseconds) {
  const std::uint64_t milliseconds = elapsedMilliseconds > 0 ? elapsedMilliseconds : 1;
  std::string line = "glyphwright-cli: ";
  AppendNumber(line, progress.FilesDone);
  line += '/';
  AppendNumber(line, progress.FilesKnown);
  if (!progress.AllKnown) line += '+';
  line += " files, ";
  AppendTenths(line, progress.Bytes * kTenths / kMebibyte);
  line += " MiB, ";
  AppendNumber(
      line, progress.Bytes * static_cast<std::uint64_t>(kMillisecondsPerSecond) / milliseconds / kMebibyte);
  line += " MiB/s";
  // The part done, as a fraction done / whole: of one file's bytes, or of the files.
  std::uint64_t done = 0;
  std::uint64_t whole = 0;
  if (progress.AllKnown && progress.FilesKnown == 1) {
    // One file's part is in its bytes, when it tells its size (standard input does not).
    done = std::min(progress.Bytes, progress.FileSize);
    whole = progress.FileSize;
  } else if (progress.AllKnown && progress.FilesKnown != 0) {
    done = std::min(progress.FilesDone, progress.FilesKnown);
    whole = progress.FilesKnown;
  }
  if (whole == 0) return line;
  line += ", ";
  // In floating point: done * 100 may not fit 64 bits for a file of many bytes.
  const double fraction = static_cast<double>(done) / static_cast<double>(whole);
  AppendNumber(line, static_cast<std::uint64_t>(fraction * kPercent));
  line += '%';
  if (done == 0) return line;
  const double secondsLeft = static_cast<double>(milliseconds) * (1 - fraction) / fraction /
                             static_cast<double>(kMillisecondsPerSecond);
  line += ", ";
  AppendDuration(line, static_cast<std::uint64_t>(secondsLeft + 0.5));
  line += " left";
  return line;
}

ProgressLine::ProgressLine(OutputUse output)
    : Active(IsTerminal(StandardStream::Error) &&
             (output == OutputUse::None || !IsTerminal(StandardStream::Output))),
      Start(MonotonicClock::now()),
      LastDraw(Start) {}

void ProgressLine::Update(const RunProgress& progress) {
  if (!Active) return;
  const auto now = MonotonicClock::now();
  if (now - LastDraw < kRedrawInterval) return;
  LastDraw = now;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - Start).count();
  const std::string line = ProgressText(progress, elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0);
  std::string text = "\r" + line;
  const std::size_t width = line.size();
  if (width < DrawnWidth) text.append(DrawnWidth - width, ' ');
  DrawnWidth = width > DrawnWidth ? width : DrawnWidth;
  WriteAll(StandardStream::Error, text);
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
