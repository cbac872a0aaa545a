// Helpers for the engine tests over the shared doubles: a sample file, and
// files on disk.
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
#include "engine_doubles.h"
#include "font_record.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace glyphwright::test {

// The choice the two boxes' indices make; the indices must be in range.
inline CharsetChoice Boxes(int fromIndex, int toIndex) {
  return ChoiceFromBoxes(fromIndex, toIndex).value();
}

inline void PrintTo(const RowText& row, std::ostream* out) {
  *out << "{" << row.Offset << ", " << ::testing::PrintToString(row.Face) << ", " << row.Charset << "}";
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
