// The rewrite: exactly the chosen charset bytes change, stale rows are left
// alone, and a failing write or flush says how far the run got.
#include "rewrite.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "charset_table.h"
#include "engine_test_support.h"
#include "scan.h"

namespace glyphwright::test {
namespace {

// Drives the rewrite by two routes: RewriteCharsets takes a path and box indices, RewriteByteFile
// a file in memory whose reads, writes and flush can be made to fail. Expected bytes and rows are
// both built from the sample by sets of offsets, so a test can hold the file and what the rows
// show against the same list. The result's counters are checked beside them: rows rewritten, rows
// skipped as stale, and rows done before the run ended.
constexpr int kFromAll = 0;
constexpr int kFromAnsi = 1;
constexpr int kFromOem = 8;
constexpr int kFromRussian = 17;
constexpr int kFromMac = 18;
// To indices are one below the from indices, where ALL takes 0: ANSI is 1 there and 0 here,
// RUSSIAN 17 and 16.
constexpr int kToAnsi = 0;
constexpr int kToGreek = 11;
constexpr int kToRussian = 16;
constexpr int kToBaltic = 18;
constexpr std::size_t kSampleRecordCount = std::size(kSampleRecords);

// The sample with the given offsets' charset bytes set to value.
Bytes SampleWith(const std::set<std::size_t>& offsets, std::uint8_t value) {
  Bytes data = SampleFile();
  // A record's offset is that of its charset byte. The offsets must lie inside the sample's 563
  // bytes, as nothing here checks them.
  for (std::size_t offset : offsets) data[offset] = value;
  return data;
}

// The sample's rows with the given offsets' charset column set to name.
std::vector<RowText> SampleRowsWith(const std::set<std::size_t>& offsets, std::string_view name) {
  std::vector<RowText> rows = SampleRows();
  for (RowText& row : rows) {
    // Rows carry their offset as text, so it is turned back into a number to look it up.
    if (offsets.count(std::stoul(row.Offset)) != 0) row.Charset = std::string(name);
  }
  return rows;
}

TEST(RewriteTest, OnlyTheChosenCharsetBytesChange) {
  struct Case {
    const char* Name;
    int From;
    int To;
    std::set<std::size_t> Rewritten;
    std::uint8_t NewByte;
    std::string_view NewName;
  };
  const Case cases[] = {
      {"ALL to RUSSIAN, ??? too",
       kFromAll,
       kToRussian,
       {0, 100, 200, 300, 400, 500},
       0xCC,
       "RUSSIAN_CHARSET"},
      {"ALL to ANSI", kFromAll, kToAnsi, {0, 100, 200, 300, 400, 500}, 0x00, "ANSI_CHARSET"},
      {"ANSI to RUSSIAN, record at offset 0 too", kFromAnsi, kToRussian, {0, 100}, 0xCC, "RUSSIAN_CHARSET"},
      {"RUSSIAN to GREEK", kFromRussian, kToGreek, {200, 500}, 0xA1, "GREEK_CHARSET"},
      {"OEM to BALTIC", kFromOem, kToBaltic, {400}, 0xBA, "BALTIC_CHARSET"},
      {"RUSSIAN to RUSSIAN writes the same byte",
       kFromRussian,
       kToRussian,
       {200, 500},
       0xCC,
       "RUSSIAN_CHARSET"},
      {"no record is MAC", kFromMac, kToAnsi, {}, 0x00, "ANSI_CHARSET"},
  };
  TempDir dir;
  const std::filesystem::path path = dir.Path / "sample.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(path, SampleFile());
    MemoryRows rows;
    ASSERT_EQ(ScanFile(path.c_str(), rows).Status, EngineStatus::Ok);
    ASSERT_EQ(rows.Texts(), SampleRows());

    const RewriteResult result = RewriteCharsets(path.c_str(), rows, c.From, c.To);
    EXPECT_EQ(result.Status, EngineStatus::Ok);
    EXPECT_EQ(result.Rewritten, c.Rewritten.size());
    EXPECT_EQ(result.Skipped, 0u);
    EXPECT_EQ(result.RowsDone, kSampleRecordCount);
    const Bytes expected = SampleWith(c.Rewritten, c.NewByte);
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_EQ(rows.Texts(), SampleRowsWith(c.Rewritten, c.NewName));

    // A second run with the same choice leaves file and rows as they are.
    RewriteCharsets(path.c_str(), rows, c.From, c.To);
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_EQ(rows.Texts(), SampleRowsWith(c.Rewritten, c.NewName));

    // A new scan lists the records as the rewrite left them.
    MemoryRows rescanned;
    ScanFile(path.c_str(), rescanned);
    EXPECT_EQ(rescanned.Texts(), SampleRowsWith(c.Rewritten, c.NewName));
  }
}

// Every pair of box indices against the rule: under ALL every row passes;
// otherwise a row passes when its byte is the from entry's value.
TEST(RewriteTest, EveryFromAndToIndex) {
  // 20 from indices times 19 to indices make 380 pairs, run in memory to stay quick.
  for (int from = 0; from < static_cast<int>(kFromCharsetCount); ++from) {
    for (int to = 0; to < static_cast<int>(kToCharsetCount); ++to) {
      SCOPED_TRACE(::testing::Message() << "from " << from << " to " << to);
      // The to box has no ALL, so its index is shifted by one to reach the table; the from index
      // below is used as it is.
      const std::uint8_t newByte = CharsetTable[to + 1].Value;
      std::set<std::size_t> passing;
      for (const SampleRecord& record : kSampleRecords) {
        if (from == kFromAll || record.Charset == CharsetTable[from].Value) passing.insert(record.Offset);
      }
      MemoryFile memory(SampleFile());
      FaultyFile file(memory);
      std::set<std::uint64_t> writtenAt;  // a passing row is written even if it holds the new byte
      // The fault hook serves as a recorder. It lets the first write at a position through and
      // fails a second one, so a row written twice would show as a status other than Ok.
      file.FailWrite = [&](std::uint64_t position) { return !writtenAt.insert(position).second; };
      MemoryRows rows(SampleRows());
      const RewriteResult result = RewriteByteFile(file, rows, Boxes(from, to));
      EXPECT_EQ(result.Status, EngineStatus::Ok);
      EXPECT_EQ(result.Rewritten, passing.size());
      EXPECT_EQ(writtenAt, std::set<std::uint64_t>(passing.begin(), passing.end()));
      EXPECT_EQ(memory.Data, SampleWith(passing, newByte));
      EXPECT_EQ(rows.Texts(), SampleRowsWith(passing, CharsetTable[to + 1].Name));
      // The unnamed byte 0x05 passes only under ALL.
      EXPECT_EQ(passing.count(300) != 0, from == kFromAll);
    }
  }
}

TEST(RewriteTest, TheByteInTheFileDecidesNotTheText) {
  TempDir dir;
  const std::filesystem::path path = dir.Path / "changed.bin";
  Bytes data = SampleFile();
  data[100] = 0xCC;  // another program changed these two after the scan
  data[200] = 0x00;
  WriteFileBytes(path, data);
  MemoryRows rows(SampleRows());  // still shows 100 as ANSI and 200 as RUSSIAN

  const RewriteResult result = RewriteCharsets(path.c_str(), rows, kFromAnsi, kToGreek);
  EXPECT_EQ(result.Status, EngineStatus::Ok);
  // Offsets 0 and 200 hold 0x00 and pass. Offset 100 holds 0xCC and is left alone, although its
  // row still says ANSI.
  EXPECT_EQ(result.Rewritten, 2u);
  data[0] = 0xA1;
  data[200] = 0xA1;
  EXPECT_EQ(ReadFileBytes(path), data);
  // The row at 100 keeps its outdated name: a row that does not pass is not refreshed from the
  // file.
  EXPECT_EQ(rows.Texts(), SampleRowsWith({0, 200}, "GREEK_CHARSET"));
}

TEST(RewriteTest, StaleRowsAreSkippedAndTheFileNeverGrows) {
  constexpr std::size_t kShortenedSize = 403;  // cuts the record at 400 inside its signature
  TempDir dir;
  const std::filesystem::path path = dir.Path / "stale.bin";
  Bytes data = SampleFile();
  // Two bytes past the charset byte lies inside the signature, so the record no longer checks out.
  data[202] = 0x00;  // the record at 200 is no longer one
  data.resize(kShortenedSize);
  WriteFileBytes(path, data);
  std::vector<RowText> before = SampleRows();
  // An offset equal to the size is the first one outside the file. The next row starts on the last
  // byte, where a charset could be read but no signature follows.
  before.push_back({std::to_string(kShortenedSize), "AtTheEnd", "ANSI_CHARSET"});
  before.push_back({std::to_string(kShortenedSize - 1), "LastByte", "ANSI_CHARSET"});
  // The largest 64-bit value: adding a record's length to it wraps round to a small number, which
  // a plain comparison with the file size would let through.
  before.push_back({"18446744073709551615", "FarPast", "ANSI_CHARSET"});
  MemoryRows rows(before);

  // Rewrites under ALL, so a row can be left out only for being stale.
  const RewriteResult result = RewriteCharsets(path.c_str(), rows, kFromAll, kToRussian);
  EXPECT_EQ(result.Status, EngineStatus::Ok);
  EXPECT_EQ(result.Rewritten, 3u);  // 0, 100 and 300
  // 200 has a broken signature, 400 is cut off, 500 lies past the end, and the three added rows at
  // 403, 402 and the largest offset hold no record.
  EXPECT_EQ(result.Skipped, 6u);
  // Stale rows count as done, so all nine are reported.
  EXPECT_EQ(result.RowsDone, before.size());
  for (std::size_t offset : {0, 100, 300}) data[offset] = 0xCC;
  EXPECT_EQ(ReadFileBytes(path), data);
  std::vector<RowText> after = before;
  for (std::size_t row : {0, 1, 3}) after[row].Charset = "RUSSIAN_CHARSET";
  EXPECT_EQ(rows.Texts(), after);
}

TEST(RewriteTest, NoRowsOpensAndWritesNothing) {
  TempDir dir;
  const std::filesystem::path path = dir.Path / "none.bin";
  WriteFileBytes(path, SampleFile());
  MemoryRows rows;
  const RewriteResult result = RewriteCharsets(path.c_str(), rows, kFromAll, kToRussian);
  // An empty list is a success with nothing to do, not an error.
  EXPECT_EQ(result.Status, EngineStatus::Ok);
  EXPECT_EQ(result.Rewritten, 0u);
  EXPECT_EQ(ReadFileBytes(path), SampleFile());
}

TEST(RewriteTest, IndexOutsideTheTableTouchesNothing) {
  // 20 and 19 are the first indices past the from and to boxes. Either index being wrong is
  // enough, even when the other is valid.
  const std::pair<int, int> selections[] = {{-1, 0}, {20, 0}, {0, -1}, {0, 19}, {-1, -1}, {kFromAnsi, 1000}};
  TempDir dir;
  const std::filesystem::path path = dir.Path / "selection.bin";
  WriteFileBytes(path, SampleFile());
  // The time is set far back, so even a write that puts the same bytes in place would show;
  // comparing the contents would miss it.
  const auto writtenAt = AgeFile(path);
  for (const auto& [from, to] : selections) {
    SCOPED_TRACE(::testing::Message() << "from " << from << " to " << to);
    MemoryRows rows(SampleRows());
    EXPECT_EQ(RewriteCharsets(path.c_str(), rows, from, to).Status, EngineStatus::NoSelection);
    EXPECT_EQ(rows.Texts(), SampleRows());
    EXPECT_EQ(ReadFileBytes(path), SampleFile());
    EXPECT_EQ(std::filesystem::last_write_time(path), writtenAt);

    // The same pairs give no choice, which is why the Boxes helper may only be used with indices
    // in range.
    EXPECT_FALSE(ChoiceFromBoxes(from, to));
  }
}

TEST(RewriteTest, FailingReadOrWriteStopsTheRun) {
  struct Case {
    const char* Name;
    bool FailWrite;  // else the read
    std::size_t FailingRow;
    EngineStatus Status;
  };
  const Case cases[] = {
      {"write of the first row", true, 0, EngineStatus::WriteFailed},
      {"write of the third row", true, 2, EngineStatus::WriteFailed},
      {"write of the last row", true, kSampleRecordCount - 1, EngineStatus::WriteFailed},
      {"read of the first row", false, 0, EngineStatus::ReadFailed},
      {"read of the fourth row", false, 3, EngineStatus::ReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::uint64_t failingOffset = kSampleRecords[c.FailingRow].Offset;
    MemoryFile memory(SampleFile());
    FaultyFile file(memory);
    if (c.FailWrite) {
      // Faults are tied to a position in the file, so exactly one row fails whatever the number of
      // calls before it.
      file.FailWrite = [&](std::uint64_t position) { return position == failingOffset; };
    } else {
      // Fires only for a read that starts at the record's own offset, so it relies on the engine
      // reading a record from its charset byte on.
      file.FailRead = [&](std::uint64_t position, std::size_t) { return position == failingOffset; };
    }
    MemoryRows rows(SampleRows());
    const RewriteResult result = RewriteByteFile(file, rows, Boxes(kFromAll, kToBaltic));
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Error, kInjectedError);
    // RowsDone is also the index of the row that failed. With the third row failing it is 2, and
    // as ALL lets every row pass, Rewritten is 2 as well.
    EXPECT_EQ(result.RowsDone, c.FailingRow);
    EXPECT_EQ(result.Rewritten, c.FailingRow);
    std::set<std::size_t> written;
    for (std::size_t row = 0; row < c.FailingRow; ++row) written.insert(kSampleRecords[row].Offset);
    // Rows before the failure keep their new byte; nothing is rolled back. For the third row that
    // means 0 and 100 hold 0xBA while 200 and later are unchanged.
    EXPECT_EQ(memory.Data, SampleWith(written, 0xBA));
    // The failing row keeps its old name, so the rows never show a charset that was not written.
    EXPECT_EQ(rows.Texts(), SampleRowsWith(written, "BALTIC_CHARSET"));
  }
}

TEST(RewriteTest, FailingFlushIsReported) {
  MemoryFile memory(SampleFile());
  FaultyFile file(memory);
  file.FailFlush = true;
  MemoryRows rows(SampleRows());
  const RewriteResult result = RewriteByteFile(file, rows, Boxes(kFromAnsi, kToRussian));
  // The flush comes after the last row, so the counters are complete, 2 rewritten and 6 done, and
  // the status alone says that the changes may not have reached the disk.
  EXPECT_EQ(result.Status, EngineStatus::FlushFailed);
  EXPECT_EQ(result.Error, kInjectedError);
  EXPECT_EQ(result.Rewritten, 2u);
  EXPECT_EQ(result.RowsDone, kSampleRecordCount);
}

}  // namespace
}  // namespace glyphwright::test
