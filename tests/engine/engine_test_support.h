// Doubles and helpers for the engine tests: rows in memory, byte files in
// memory (with short reads and injected faults), and files on disk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_file.h"
#include "charset_table.h"
#include "font_record.h"
#include "rows.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace glyphwright::test {

using Bytes = std::vector<std::uint8_t>;

// A system error code no real call here returns, so that a reported error
// can only have come from the double.
inline constexpr SystemError kInjectedError = 0x4747;

struct RowText {
  std::string Offset;
  std::string Face;
  std::string Charset;
  bool operator==(const RowText&) const = default;
};

inline void PrintTo(const RowText& row, std::ostream* out) {
  *out << "{" << row.Offset << ", " << ::testing::PrintToString(row.Face) << ", " << row.Charset << "}";
}

// The rows as a plain table. The hooks let a test act while the engine holds
// the file (from inside AppendRow or SetCell).
class MemoryRows final : public Rows {
 public:
  std::function<void()> OnAppendRow;
  std::function<void(std::size_t row, int column)> OnSetCell;

  MemoryRows() = default;
  explicit MemoryRows(const std::vector<RowText>& rows) : Table(rows) {}

  void Clear() override { Table.clear(); }
  std::size_t AppendRow(std::string_view offsetText) override {
    Table.push_back({std::string(offsetText), {}, {}});
    if (OnAppendRow) OnAppendRow();
    return Table.size() - 1;
  }
  std::size_t RowCount() override { return Table.size(); }
  std::string_view ReadCell(std::size_t row, int column, std::span<char>) override {
    return Cell(row, column);
  }
  void SetCell(std::size_t row, int column, std::string_view text) override {
    Cell(row, column) = std::string(text);
    if (OnSetCell) OnSetCell(row, column);
  }

  const std::vector<RowText>& Texts() const { return Table; }

 private:
  std::string& Cell(std::size_t row, int column) {
    RowText& text = Table.at(row);
    switch (column) {
      case kOffsetColumn:
        return text.Offset;
      case kFaceColumn:
        return text.Face;
      default:
        return text.Charset;
    }
  }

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

// The bytes of one whole record.
inline Bytes RecordBytes(std::uint8_t charset, std::string_view face) {
  // Built as a string: gcc 12 warns falsely on the same steps over a vector.
  std::string text(1, static_cast<char>(charset));
  for (std::uint8_t byte : FontRecordSignature) text.push_back(static_cast<char>(byte));
  text.push_back(static_cast<char>(face.size()));
  text.append(face);
  return Bytes(text.begin(), text.end());
}

// Writes the record over data at offset; data grows if it must.
inline void PlantRecord(Bytes& data, std::size_t offset, std::uint8_t charset, std::string_view face) {
  const Bytes record = RecordBytes(charset, face);
  if (data.size() < offset + record.size()) data.resize(offset + record.size());
  std::copy(record.begin(), record.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A small file with records of named and unnamed charsets, one at offset 0.
struct SampleRecord {
  std::size_t Offset;
  std::uint8_t Charset;
  std::string_view Face;
};
inline constexpr SampleRecord kSampleRecords[] = {
    {0, 0x00, "Zero"},  {100, 0x00, "Arial"}, {200, 0xCC, "Times"},
    {300, 0x05, "Odd"}, {400, 0xFF, "Term"},  {500, 0xCC, "Courier"},
};
inline constexpr std::size_t kSampleFileSize = 563;
inline constexpr std::uint8_t kSampleFiller = 0x11;

inline Bytes SampleFile() {
  Bytes data(kSampleFileSize, kSampleFiller);
  for (const SampleRecord& record : kSampleRecords)
    PlantRecord(data, record.Offset, record.Charset, record.Face);
  return data;
}

// The rows a scan of the sample gives, written out from its layout.
inline std::vector<RowText> SampleRows() {
  std::vector<RowText> rows;
  for (const SampleRecord& record : kSampleRecords) {
    rows.push_back(
        {std::to_string(record.Offset), std::string(record.Face), std::string(CharsetName(record.Charset))});
  }
  return rows;
}

// Sets the file's time well into the past and gives it back as the file
// system stores it, so that any write shows as a change.
inline std::filesystem::file_time_type AgeFile(const std::filesystem::path& path) {
  std::filesystem::last_write_time(path,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1000));
  return std::filesystem::last_write_time(path);
}

// A directory of its own for each test, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const int processId = _getpid();
#else
    const int processId = static_cast<int>(::getpid());
#endif
    const std::string name = std::string("glyphwright-") + test->test_suite_name() + "-" + test->name() +
                             "-" + std::to_string(processId);
    Path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path Path;
};

inline void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The texts the engine itself would give a record, for expected rows.
inline std::string OffsetText(std::uint64_t offset) {
  return std::to_string(offset);
}

// Native file calls at 64-bit offsets, apart from the engine's own byte file,
// for making and checking big sparse files.
class NativeFile {
 public:
  enum class Mode { Create, OpenExisting };

  NativeFile(const std::filesystem::path& path, Mode mode) {
    const bool create = mode == Mode::Create;
#ifdef _WIN32
    Handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    Descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0644);
#endif
  }
  ~NativeFile() {
#ifdef _WIN32
    if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
#else
    if (Descriptor >= 0) ::close(Descriptor);
#endif
  }
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  bool IsOpen() const {
#ifdef _WIN32
    return Handle != INVALID_HANDLE_VALUE;
#else
    return Descriptor >= 0;
#endif
  }

  // Extends the file to size without writing the bytes, sparse where the
  // file system allows it.
  bool Extend(std::uint64_t size) {
#ifdef _WIN32
    DWORD returned = 0;
    DeviceIoControl(Handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // best effort
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(Handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(Handle);
#else
    return ::ftruncate(Descriptor, static_cast<off_t>(size)) == 0;
#endif
  }

  bool WriteAt(std::uint64_t offset, const Bytes& bytes) {
#ifdef _WIN32
    if (!Seek(offset)) return false;
    DWORD put = 0;
    return WriteFile(Handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
           put == bytes.size();
#else
    return ::pwrite(Descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(bytes.size());
#endif
  }

  Bytes ReadAt(std::uint64_t offset, std::size_t count) {
    Bytes bytes(count);
#ifdef _WIN32
    DWORD got = 0;
    if (!Seek(offset) || !ReadFile(Handle, bytes.data(), static_cast<DWORD>(count), &got, nullptr)) got = 0;
    bytes.resize(got);
#else
    const ssize_t got = ::pread(Descriptor, bytes.data(), count, static_cast<off_t>(offset));
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
#endif
    return bytes;
  }

  std::uint64_t Size() {
#ifdef _WIN32
    LARGE_INTEGER size{};
    GetFileSizeEx(Handle, &size);
    return static_cast<std::uint64_t>(size.QuadPart);
#else
    const off_t end = ::lseek(Descriptor, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
#endif
  }

 private:
#ifdef _WIN32
  bool Seek(std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(Handle, at, nullptr, FILE_BEGIN);
  }
  HANDLE Handle = INVALID_HANDLE_VALUE;
#else
  int Descriptor = -1;
#endif
};

}  // namespace glyphwright::test
