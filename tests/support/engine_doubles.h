// The engine's test doubles, for the tests, the fuzz targets and the
// benchmarks alike: rows in memory, byte files in memory (with short reads,
// injected faults, or the size of a big sparse file); record bytes come from
// font_records.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_file.h"
#include "charset_table.h"
#include "font_record.h"
#include "font_records.h"
#include "record_sink.h"
#include "rewrite_rows.h"

namespace glyphwright::test {

using Bytes = std::vector<std::uint8_t>;

// A system error code no real call here returns, so that a reported error
// can only have come from the double.
inline constexpr SystemError kInjectedError = 0x4747;

// A row as the window shows it: the offset in decimal, the face, the charset's name.
struct RowText {
  std::string Offset;
  std::string Face;
  std::string Charset;
  bool operator==(const RowText&) const = default;
};

// The rows as a plain table, filled by the scan and read back by the
// rewrite. The hooks let a test act while the engine holds the file.
class MemoryRows final : public RecordSink, public RewriteRows {
 public:
  std::function<void()> OnRecordAdded;
  std::function<void(std::size_t row)> OnCharsetShown;

  MemoryRows() = default;
  explicit MemoryRows(std::vector<RowText> rows) : Table(std::move(rows)) {}

  bool OnRecord(const FontRecord& record) override {
    Table.push_back({std::to_string(record.Offset), std::string(record.Face),
                     std::string(CharsetName(record.CharsetByte))});
    if (OnRecordAdded) OnRecordAdded();
    return true;
  }
  std::size_t RowCount() override { return Table.size(); }
  std::optional<std::uint64_t> RowOffset(std::size_t row) override {
    return ParseOffset(Table.at(row).Offset);
  }
  void ShowCharset(std::size_t row, std::string_view name) override {
    Table.at(row).Charset = std::string(name);
    if (OnCharsetShown) OnCharsetShown(row);
  }

  const std::vector<RowText>& Texts() const { return Table; }

 private:
  std::vector<RowText> Table;
};

// A byte file in memory. ReadChunk > 0 makes every read return at most that
// many bytes, so that block borders fall at odd places.
class MemoryFile final : public ByteFile {
 public:
  Bytes Data;
  std::size_t ReadChunk = 0;

  MemoryFile() = default;
  explicit MemoryFile(Bytes data, std::size_t readChunk = 0) : Data(std::move(data)), ReadChunk(readChunk) {}

  SystemError SetPosition(std::uint64_t offset) override {
    Position = offset;
    return 0;
  }
  IoResult Read(std::span<std::uint8_t> buffer) override {
    if (Position >= Data.size()) return {};
    std::size_t count =
        std::min<std::size_t>(buffer.size(), Data.size() - static_cast<std::size_t>(Position));
    if (ReadChunk != 0) count = std::min(count, ReadChunk);
    std::memcpy(buffer.data(), Data.data() + Position, count);
    Position += count;
    return {count, 0};
  }
  IoResult Write(std::span<const std::uint8_t> bytes) override {
    const std::size_t at = static_cast<std::size_t>(Position);
    if (at + bytes.size() > Data.size()) Data.resize(at + bytes.size());  // as a real file would grow
    std::copy(bytes.begin(), bytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(at));
    Position += bytes.size();
    return {bytes.size(), 0};
  }
  SystemError GetSize(std::uint64_t& size) override {
    size = Data.size();
    return 0;
  }
  SystemError Flush() override { return 0; }

 private:
  std::uint64_t Position = 0;
};

// Passes every call to another byte file, but fails the reads and writes the
// predicates pick (given the position and size of the call) and, if asked,
// the flush.
class FaultyFile final : public ByteFile {
 public:
  std::function<bool(std::uint64_t position, std::size_t size)> FailRead;
  std::function<bool(std::uint64_t position)> FailWrite;
  bool FailFlush = false;
  std::size_t Calls = 0;  // of every kind

  explicit FaultyFile(ByteFile& inner) : Inner(inner) {}

  SystemError SetPosition(std::uint64_t offset) override {
    ++Calls;
    Position = offset;
    return Inner.SetPosition(offset);
  }
  IoResult Read(std::span<std::uint8_t> buffer) override {
    ++Calls;
    if (FailRead && FailRead(Position, buffer.size())) return {0, kInjectedError};
    const IoResult result = Inner.Read(buffer);
    Position += result.Count;
    return result;
  }
  IoResult Write(std::span<const std::uint8_t> bytes) override {
    ++Calls;
    if (FailWrite && FailWrite(Position)) return {0, kInjectedError};
    const IoResult result = Inner.Write(bytes);
    Position += result.Count;
    return result;
  }
  SystemError GetSize(std::uint64_t& size) override {
    ++Calls;
    return Inner.GetSize(size);
  }
  SystemError Flush() override {
    ++Calls;
    return FailFlush ? kInjectedError : Inner.Flush();
  }

 private:
  ByteFile& Inner;
  std::uint64_t Position = 0;
};

// A file of any size that is zeros but for the pieces planted in it, without
// the memory or the disk for it. It cannot be written.
class SparseFile final : public ByteFile {
 public:
  explicit SparseFile(std::uint64_t size) : Size(size) {}

  void Plant(std::uint64_t offset, Bytes bytes) { Pieces[offset] = std::move(bytes); }

  SystemError SetPosition(std::uint64_t offset) override {
    Position = offset;
    return 0;
  }
  IoResult Read(std::span<std::uint8_t> buffer) override {
    if (Position >= Size) return {};
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), Size - Position));
    std::memset(buffer.data(), 0, count);
    const std::uint64_t end = Position + count;
    for (const auto& [at, bytes] : Pieces) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (at + i >= Position && at + i < end)
          buffer[static_cast<std::size_t>(at + i - Position)] = bytes[i];
      }
    }
    Position = end;
    return {count, 0};
  }
  IoResult Write(std::span<const std::uint8_t>) override { return {0, kInjectedError}; }
  SystemError GetSize(std::uint64_t& size) override {
    size = Size;
    return 0;
  }
  SystemError Flush() override { return 0; }

 private:
  std::uint64_t Size;
  std::map<std::uint64_t, Bytes> Pieces;
  std::uint64_t Position = 0;
};

}  // namespace glyphwright::test
