#include "console.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform.h"

namespace glyphwright::cli {

Console::Console(bool quietWhenReaderGone)
    : Chunk(new char[kOutputChunkSize]),
      QuietWhenReaderGone(quietWhenReaderGone),
      Eager(IsReadAsWritten(StandardStream::Output)),
      LastWrite(MonotonicClock::now()) {
  WidenPipe(StandardStream::Output, kOutputChunkSize);
}

bool Console::PrintRows(std::string_view rows) {
  TakenBytes += rows.size();
  if (WriteError != 0) return false;
  if (rows.size() >= kOutputChunkSize / 2) {
    // A big block goes straight out, after the rows held before it.
    return Flush() && Write(rows);
  }
  if (kOutputChunkSize - Used < rows.size() && !Flush()) return false;
  std::memcpy(Chunk.get() + Used, rows.data(), rows.size());
  Used += rows.size();
  return true;
}

bool Console::Flush() {
  const std::size_t held = Used;
  Used = 0;
  if (held != 0 && WriteError == 0) Write({Chunk.get(), held});
  return WriteError == 0;
}

std::uint64_t Console::Consumed() const {
  if (!Eager || WriteError != 0) return DeliveredBytes;  // after a failure Delivered counts what was read
  return DeliveredBytes - std::min<std::uint64_t>(DeliveredBytes, UnreadInPipe(StandardStream::Output));
}

void Console::FlushIfDue() {
  if (Used != 0 && MonotonicClock::now() - LastWrite >= kOutputTick) Flush();
}

bool Console::Write(std::string_view rows) {
  std::size_t written = 0;
  WriteError = WriteAll(StandardStream::Output, rows, written);
  DeliveredBytes += written;
  LastWrite = MonotonicClock::now();
  if (WriteError == 0) return true;
  // A pipe whose reader went away keeps what it never read.
  if (Eager) DeliveredBytes -= std::min<std::uint64_t>(DeliveredBytes, UnreadInPipe(StandardStream::Output));
  // Told before the files it leaves untold are named.
  if (!(QuietWhenReaderGone && IsBrokenPipe(WriteError)))
    Report("cannot write the output: " + SystemReason(WriteError));
  return false;
}

void Console::Report(std::string_view message) {
  Flush();  // the rows before a message come before it on a terminal too
  Line.Erase();
  std::string line = "glyphwright-cli: ";
  line += message;
  line += '\n';
  WriteAll(StandardStream::Error, line);
}

}  // namespace glyphwright::cli
