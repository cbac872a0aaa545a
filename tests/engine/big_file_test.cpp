// Files past the 2 GiB and 4 GiB marks: full 64-bit offsets from the scan to
// the rewrite. Reading 4 GiB from disk takes many seconds even when sparse, so
// the scan runs over a double that serves the same bytes from memory, and the
// rewrite (which reads only its records) over a real sparse file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine_test_support.h"
#include "rewrite.h"
#include "scan.h"

namespace glyphwright::test {
namespace {

constexpr std::uint64_t kTwoGiB = std::uint64_t{1} << 31;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::uint64_t kBigFileSize = kFourGiB + 5000;
constexpr int kFromAll = 0;
constexpr int kToRussian = 16;

struct BigRecord {
  std::uint64_t Offset;
  const char* OffsetText;
  std::uint8_t Charset;
  const char* Face;
};
// Around both marks, and two whose signature starts right on a mark.
constexpr BigRecord kBigRecords[] = {
    {10, "10", 0x00, "Start"},
    {kTwoGiB - 100, "2147483548", 0x00, "Before2G"},
    {kTwoGiB - 1, "2147483647", 0x01, "On2G"},
    {kTwoGiB + 100, "2147483748", 0xFF, "After2G"},
    {kFourGiB - 100, "4294967196", 0xCC, "Before4G"},
    {kFourGiB - 3, "4294967293", 0x05, "Across4G"},
    {kFourGiB + 100, "4294967396", 0xBA, "After4G"},
};

// Zeros but for the records, without the memory for it.
SparseFile VirtualBigFile() {
  SparseFile file(kBigFileSize);
  for (const BigRecord& record : kBigRecords)
    file.Plant(record.Offset, RecordBytes(record.Charset, record.Face));
  return file;
}

std::vector<RowText> BigRows() {
  std::vector<RowText> rows;
  for (const BigRecord& record : kBigRecords) {
    rows.push_back({record.OffsetText, record.Face, std::string(CharsetName(record.Charset))});
  }
  return rows;
}

TEST(BigFileTest, ScanListsFullOffsetsPastTwoAndFourGiB) {
  SparseFile file = VirtualBigFile();
  MemoryRows rows;
  const ScanResult result = ScanByteFile(file, rows);
  EXPECT_EQ(result.Status, EngineStatus::Ok);
  EXPECT_EQ(rows.Texts(), BigRows());
}

TEST(BigFileTest, RewriteChangesExactlyTheRecordsOfASparseFile) {
  constexpr std::size_t kAround = 64;  // bytes checked on either side of each record
  constexpr std::uint8_t kRussian = 0xCC;
  TempDir dir;
  const std::filesystem::path path = dir.Path / "big.bin";
  {
    NativeFile file(path, NativeFile::Mode::Create);
    ASSERT_TRUE(file.IsOpen());
    if (!file.Extend(kBigFileSize)) GTEST_SKIP() << "no room for a file of " << kBigFileSize << " bytes here";
    for (const BigRecord& record : kBigRecords) {
      ASSERT_TRUE(file.WriteAt(record.Offset, RecordBytes(record.Charset, record.Face)));
    }
  }
  MemoryRows rows(BigRows());
  const RewriteResult result = RewriteCharsets(path.c_str(), rows, kFromAll, kToRussian);
  EXPECT_EQ(result.Status, EngineStatus::Ok);
  EXPECT_EQ(result.Rewritten, std::size(kBigRecords));
  EXPECT_EQ(result.Skipped, 0u);
  for (const RowText& row : rows.Texts()) EXPECT_EQ(row.Charset, "RUSSIAN_CHARSET");

  NativeFile file(path, NativeFile::Mode::OpenExisting);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), kBigFileSize);
  for (const BigRecord& record : kBigRecords) {
    SCOPED_TRACE(record.OffsetText);
    const std::uint64_t from = record.Offset < kAround ? 0 : record.Offset - kAround;
    const Bytes recordBytes = RecordBytes(kRussian, record.Face);
    Bytes expected(static_cast<std::size_t>(record.Offset - from) + recordBytes.size() + kAround, 0x00);
    std::copy(recordBytes.begin(), recordBytes.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(record.Offset - from));
    EXPECT_EQ(file.ReadAt(from, expected.size()), expected);
  }
}

}  // namespace
}  // namespace glyphwright::test
