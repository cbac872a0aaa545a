#include "console.h"

#include <cstring>
#include <string>

#include "platform.h"

namespace glyphwright::cli {

Console::Console() : Chunk(new char[kOutputChunkSize]) {
  WidenPipe(StandardStream::Output, kOutputChunkSize);
}

bool Console::PrintRows(std::string_view rows) {
  if (WriteError != 0) return false;
  if (rows.size() >= kOutputChunkSize / 2) {
    // A big block goes straight out, after the rows held before it.
    if (!Flush()) return false;
    WriteError = WriteAll(StandardStream::Output, rows);
    return WriteError == 0;
  }
  if (kOutputChunkSize - Used < rows.size() && !Flush()) return false;
  std::memcpy(Chunk.get() + Used, rows.data(), rows.size());
  Used += rows.size();
  return true;
}

bool Console::Flush() {
  if (Used != 0 && WriteError == 0) WriteError = WriteAll(StandardStream::Output, {Chunk.get(), Used});
  // Reset after a failure too, so that unwritable rows are dropped, not retried.
  Used = 0;
  return WriteError == 0;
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
