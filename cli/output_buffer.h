// Standard output in large chunks, and the one format of a row on it:
// [PATH<TAB>]OFFSET<TAB>FACE<TAB>CHARSET<LF>.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "byte_file.h"
#include "font_record.h"

namespace glyphwright::cli {

// One write per chunk, not per row: millions of rows print at the speed of the scan.
inline constexpr std::size_t kOutputChunkSize = std::size_t{1} << 20;
// A face byte prints as at most four characters: \xHH.
inline constexpr std::size_t kEscapedByteSize = 4;
inline constexpr std::size_t kEscapedFaceBound = kEscapedByteSize * kMaxFaceLength;
// The tabs and the line feed of a row.
inline constexpr std::size_t kRowSeparators = 4;

// Bytes 0x20..0x7E as they are but '\' as "\\", any other byte as \xHH, so
// that any face prints on one line and reads back. out has room for
// face.size() * kEscapedByteSize bytes; returns the end.
char* CopyEscapedFace(char* out, std::string_view face);

inline char* CopyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

class OutputBuffer {
 public:
  OutputBuffer();
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void PrintRow(std::string_view prefix, std::string_view offset, std::string_view face,
                std::string_view charset);
  // Room for size bytes at the pointer returned (nullptr if more than a chunk);
  // Commit then takes what was written up to end.
  char* Reserve(std::size_t size);
  void Commit(const char* end) { Used = static_cast<std::size_t>(end - Chunk.get()); }
  // Writes what is held; once a write fails, later output is dropped and Error keeps why.
  void Flush();
  SystemError Error() const { return WriteError; }

 private:
  std::unique_ptr<char[]> Chunk;
  std::size_t Used = 0;
  SystemError WriteError = 0;
};

}  // namespace glyphwright::cli
