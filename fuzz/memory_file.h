// A file held in memory, and rows held in memory, for the fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "byte_file.h"
#include "rows.h"

namespace glyphwright::fuzz {

// Reads and writes share one Position and both advance it, so a caller that reads a byte and then
// replaces it must set the position again. Every operation reports error 0.
class MemoryFile final : public ByteFile {
 public:
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes)) {}

  // An offset past the end is accepted: a read there returns no bytes.
  SystemError SetPosition(std::uint64_t offset) override {
    Position = offset;
    return 0;
  }
  IoResult Read(std::span<std::uint8_t> buffer) override {
    // The comparison keeps the unsigned subtraction from wrapping when Position is past the end.
    const std::uint64_t left = Position < Bytes.size() ? Bytes.size() - Position : 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (count != 0) std::memcpy(buffer.data(), Bytes.data() + Position, count);
    Position += count;
    return {count, 0};
  }
  // Like a file opened without truncation: writes past the end would grow it.
  IoResult Write(std::span<const std::uint8_t> bytes) override {
    // Growth comes before the copy and fills a gap with zeros: one byte written at 6 into 4 bytes
    // gives 7, with 4 and 5 zero.
    if (Position + bytes.size() > Bytes.size()) Bytes.resize(Position + bytes.size());
    std::memcpy(Bytes.data() + Position, bytes.data(), bytes.size());
    Position += bytes.size();
    return {bytes.size(), 0};
  }
  SystemError GetSize(std::uint64_t& size) override {
    size = Bytes.size();
    return 0;
  }
  SystemError Flush() override { return 0; }

  std::vector<std::uint8_t> Bytes;
  std::uint64_t Position = 0;
};

class MemoryRows final : public Rows {
 public:
  struct Row {
    std::string Cells[3];
  };

  void Clear() override { Items.clear(); }
  // Rows are only appended, so an index stays good until Clear.
  std::size_t AppendRow(std::string_view offsetText) override {
    Items.push_back({});
    Items.back().Cells[kOffsetColumn] = offsetText;
    return Items.size() - 1;
  }
  std::size_t RowCount() override { return Items.size(); }
  // The view points into the row's own string, not scratch, so changing that cell or appending a
  // row can invalidate it.
  std::string_view ReadCell(std::size_t row, int column, std::span<char>) override {
    return Items.at(row).Cells[column];
  }
  void SetCell(std::size_t row, int column, std::string_view text) override {
    // The text is copied; a row out of range throws, and column must be 0 to 2.
    Items.at(row).Cells[column] = text;
  }

  std::vector<Row> Items;
};

}  // namespace glyphwright::fuzz
