#include "progress_line.h"

#include <array>
#include <cstdio>

#include "platform.h"

namespace glyphwright::cli {
namespace {

// Ten redraws a second at most; a run shorter than that shows nothing.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr double kMebibyte = 1024.0 * 1024.0;
constexpr std::size_t kLineCapacity = 160;

}  // namespace

ProgressLine::ProgressLine()
    : Active(IsTerminal(StandardStream::Error) && !IsTerminal(StandardStream::Output)),
      Start(std::chrono::steady_clock::now()),
      LastDraw(Start) {}

void ProgressLine::Update(const RunProgress& progress) {
  if (!Active) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - LastDraw < kRedrawInterval) return;
  LastDraw = now;
  const double seconds = std::chrono::duration<double>(now - Start).count();
  const double mebibytes = static_cast<double>(progress.Bytes) / kMebibyte;
  std::array<char, kLineCapacity> line{};
  const int length =
      std::snprintf(line.data(), line.size(), "glyphwright-cli: %llu/%llu%s files, %.1f MiB, %.0f MiB/s",
                    static_cast<unsigned long long>(progress.FilesDone),
                    static_cast<unsigned long long>(progress.FilesKnown), progress.AllKnown ? "" : "+",
                    mebibytes, mebibytes / seconds);
  if (length <= 0) return;
  std::string text = "\r";
  text.append(line.data(), static_cast<std::size_t>(length));
  const auto width = static_cast<std::size_t>(length);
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
