// The scan: the listed edge cases, records across block borders, a naive
// reference on random files, and reads that fail part of the way.
#include "scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "charset_table.h"
#include "engine_test_support.h"

namespace glyphwright::test {
namespace {

// Bytes that make near misses of the signature likely.
constexpr std::uint8_t kNearMissBytes[] = {0x00, 0x03, 0x02, 0x01, 0x22, 0x21, 0xCC};
// Shares no byte with the signature, so filler can neither form one nor complete one that a record
// leaves cut short.
constexpr std::uint8_t kFillerByte = 0x5A;

// Lets a whole record stand inside a face name, which is passed as text.
std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The rows of the reference scan, named from the GDI constants.
std::vector<RowText> ReferenceRows(const Bytes& data) {
  std::vector<RowText> rows;
  for (const ReferenceRecord& record : ReferenceScan(data)) {
    rows.push_back(
        {std::to_string(record.Offset), record.Face, std::string(ReferenceCharsetName(record.Charset))});
  }
  return rows;
}

// Scans a file on disk through ScanFile. The status comes back through result, so checks on it
// must come after the call.
std::vector<RowText> ScanPath(const std::filesystem::path& path, ScanResult& result) {
  MemoryRows rows;
  result = ScanFile(path.c_str(), rows);
  return rows.Texts();
}

TEST(ScanTest, EdgeCases) {
  struct Case {
    const char* Name;
    Bytes Data;
    std::vector<RowText> Expected;
  };
  // Written out byte by byte: charset at 100, signature at 101 to 104, length 5 at 105, name from
  // 106.
  const Bytes arialAt100 = Concat({Bytes(100, 0x00), {0x00, 0x03, 0x02, 0x01, 0x22, 0x05}, Text("Arial")});
  // Builds an 11-byte name: a, the 9-byte record for xyz, and b. In its case the outer record
  // starts at 1, so the name starts at 7 and the inner charset byte is at 8, the second offset
  // expected.
  std::string nested = "a";
  nested += AsText(RecordBytes(0xCC, "xyz"));
  nested += "b";
  // Offsets follow from a record's size, six bytes plus the name. In the ascending case One fills
  // 0 to 8, seven zeros fill 9 to 15, Two starts at 16 and Three at 16 + 9 = 25. In the
  // back-to-back case the second signature's first byte, 0x03, is the first record's length, so
  // the name is the three bytes after it; the second record takes 0x22 at offset 4 as its charset
  // and has no length byte.
  const Case cases[] = {
      {"empty file", {}, {}},
      {"four bytes", {0xCC, 0x03, 0x02, 0x01}, {}},
      {"signature alone", {0x03, 0x02, 0x01, 0x22}, {}},
      {"exactly a charset byte and the signature",
       {0xCC, 0x03, 0x02, 0x01, 0x22},
       {{"0", "", "RUSSIAN_CHARSET"}}},
      {"signature at offset 0", {0x03, 0x02, 0x01, 0x22, 0x02, 0x41, 0x42, 0x00}, {}},
      {"signature at offset 0, then a record",
       {0x03, 0x02, 0x01, 0x22, 0xA1, 0x03, 0x02, 0x01, 0x22, 0x00},
       {{"4", "", "GREEK_CHARSET"}}},
      {"Arial at offset 100", arialAt100, {{"100", "Arial", "ANSI_CHARSET"}}},
      {"length 0",
       Concat({Bytes(10, 0x41), RecordBytes(0xA1, ""), Text("AA")}),
       {{"10", "", "GREEK_CHARSET"}}},
      {"length 10 with 3 bytes left",
       {0xBA, 0x03, 0x02, 0x01, 0x22, 0x0A, 'x', 'y', 'z'},
       {{"0", "xyz", "BALTIC_CHARSET"}}},
      {"charset byte without a name", RecordBytes(0x05, "Q"), {{"0", "Q", "???"}}},
      {"last signature byte different", {0x00, 0x03, 0x02, 0x01, 0x21, 0x01, 0x41}, {}},
      {"ascending order",
       Concat(
           {RecordBytes(0x00, "One"), Bytes(7, 0x00), RecordBytes(0xFF, "Two"), RecordBytes(0x4D, "Three")}),
       {{"0", "One", "ANSI_CHARSET"}, {"16", "Two", "OEM_CHARSET"}, {"25", "Three", "MAC_CHARSET"}}},
      {"signature inside a face name",
       Concat({{0x00}, RecordBytes(0xA2, nested)}),
       {{"1", nested, "TURKISH_CHARSET"}, {"8", "xyz", "RUSSIAN_CHARSET"}}},
      {"signatures back to back",
       {0x00, 0x03, 0x02, 0x01, 0x22, 0x03, 0x02, 0x01, 0x22},
       {{"0", "\x02\x01\x22", "ANSI_CHARSET"}, {"4", "", "???"}}},
      {"face name of 255 bytes",
       RecordBytes(0xEE, std::string(255, '\xE9')),
       {{"0", std::string(255, '\xE9'), "EASTEUROPE_CHARSET"}}},
  };
  TempDir dir;
  const std::filesystem::path path = dir.Path / "case.bin";
  // The cases share one path and shorter ones follow longer ones, so each write must replace the
  // old content in full.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(path, c.Data);
    ScanResult result;
    EXPECT_EQ(ScanPath(path, result), c.Expected);
    EXPECT_EQ(result.Status, EngineStatus::Ok);
    EXPECT_EQ(result.RowsFound, c.Expected.size());
  }
}

TEST(ScanTest, RecordsAcrossBlockBorders) {
  constexpr std::size_t kBorder = kScanBlockSize;
  constexpr std::size_t kSecondBorder = 2 * kScanBlockSize;
  // A marker, not a size: 0 is free for it because a file that holds a charset byte is never
  // empty.
  constexpr std::size_t kUntilEnd = 0;
  struct Case {
    const char* Name;
    std::size_t CharsetAt;
    std::string Face;
    std::size_t FileSize;  // kUntilEnd: the record and some filler after it
    std::string ExpectedFace;
  };
  const std::string longFace(255, 'F');
  // With the charset byte at p, the signature takes p + 1 to p + 4, the length p + 5, and the name
  // starts at p + 6. At kBorder - 40 the name starts 34 bytes before the border, so 66 of its 100
  // bytes lie after it. Truncated starts at kBorder - 4 and the file ends at kBorder + 2, which
  // leaves six letters, Trunca.
  const Case cases[] = {
      {"signature at a block's first byte", kBorder - 1, "Border", kUntilEnd, "Border"},
      {"signature starts 3 bytes before the border", kBorder - 4, "Tail3", kUntilEnd, "Tail3"},
      {"signature starts 2 bytes before the border", kBorder - 3, "Tail2", kUntilEnd, "Tail2"},
      {"signature starts at a block's last byte", kBorder - 2, "Tail1", kUntilEnd, "Tail1"},
      {"charset byte as the second block's last byte", kSecondBorder - 1, "Second", kUntilEnd, "Second"},
      {"length byte as a block's first byte", kBorder - 5, "Len", kUntilEnd, "Len"},
      {"face name starts at a block's first byte", kBorder - 6, "Name", kUntilEnd, "Name"},
      {"face name across the border", kBorder - 40, longFace.substr(0, 100), kUntilEnd,
       longFace.substr(0, 100)},
      {"255-byte face name across the second border", kSecondBorder - 100, longFace, kUntilEnd, longFace},
      {"file ends at the border after the signature", kBorder - 5, "Gone", kBorder, ""},
      {"file ends inside the name, past the border", kBorder - 10, "Truncated", kBorder + 2, "Trunca"},
      {"file ends right after a signature on the border", kBorder - 1, "X", kBorder + 4, ""},
  };
  TempDir dir;
  const std::filesystem::path path = dir.Path / "border.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The data first ends just where the record goes; PlantRecord then grows it.
    Bytes data(c.CharsetAt, kFillerByte);
    PlantRecord(data, c.CharsetAt, 0xCC, c.Face);
    // Either adds 64 filler bytes after the record or cuts the file inside it. The fill value
    // matters only when the size grows.
    data.resize(c.FileSize == kUntilEnd ? data.size() + 64 : c.FileSize, kFillerByte);
    WriteFileBytes(path, data);
    ScanResult result;
    // Exactly one row is expected, so a record listed twice, once from each side of a border,
    // fails just as a missed one does.
    const std::vector<RowText> expected = {{std::to_string(c.CharsetAt), c.ExpectedFace, "RUSSIAN_CHARSET"}};
    EXPECT_EQ(ScanPath(path, result), expected);
    EXPECT_EQ(result.Status, EngineStatus::Ok);
  }
}

// Random bytes rich in near misses, with records planted densely, on block
// borders, inside one another's names and cut short by the end of the file.
Bytes RandomFileWithRecords(std::mt19937& random) {
  constexpr std::size_t kMaxSmallFileSize = 600;
  constexpr std::size_t kMaxFileSize = 3 * kScanBlockSize + 999;
  constexpr std::size_t kBorderReach = 12;  // a record starts this close to a border, either side
  constexpr int kMaxPlants = 40;
  constexpr int kMaxRunLength = 12;
  constexpr double kSmallFileShare = 0.3;
  constexpr double kNearMissShare = 0.2;
  constexpr double kCutAtEndShare = 0.5;
  // The order must match the weights below: plantKind returns 0 to 3 and the switch reads that as
  // a Plant, so NearBorder comes up about 35 times in 100. Anywhere is left to the default branch.
  enum Plant { NearBorder, DenseRun, Nested, Anywhere };
  std::discrete_distribution<int> plantKind({35, 20, 15, 30});
  std::bernoulli_distribution smallFile(kSmallFileShare);
  std::bernoulli_distribution nearMiss(kNearMissShare);
  std::bernoulli_distribution cutAtEnd(kCutAtEndShare);
  std::uniform_int_distribution<std::size_t> nearMissByte(0, std::size(kNearMissBytes) - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  // Both ends are included, so a size of 0, an empty file, can come up.
  auto upTo = [&](std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(random); };

  const std::size_t size = upTo(smallFile(random) ? kMaxSmallFileSize : kMaxFileSize);
  Bytes data(size);
  for (std::uint8_t& byte : data) {
    byte =
        nearMiss(random) ? kNearMissBytes[nearMissByte(random)] : static_cast<std::uint8_t>(anyByte(random));
  }
  // The length must fit the record's single length byte. The nested name below does: at most 10 +
  // (6 + 20) + 10 = 46 bytes.
  auto randomFace = [&](std::size_t maxLength) {
    std::string face(upTo(maxLength), '\0');
    for (char& c : face) c = static_cast<char>(anyByte(random));
    return face;
  };
  for (int plants = std::uniform_int_distribution<int>(0, kMaxPlants)(random); plants > 0; --plants) {
    // May lie up to 12 bytes past the end; PlantRecord then grows the data, with zeros in the gap.
    std::size_t at = upTo(size + kBorderReach);
    const auto charset = static_cast<std::uint8_t>(anyByte(random));
    switch (plantKind(random)) {
      case NearBorder:
        // For a file shorter than a block, the border count below would be 0 - 1 in unsigned
        // arithmetic, a huge number, so such files keep the offset drawn above. With two and a
        // half blocks, border 1 or 2 is drawn and the record starts from 12 bytes before it to 12
        // after it.
        if (size > kScanBlockSize) {
          at = kScanBlockSize * (1 + upTo(size / kScanBlockSize - 1)) - kBorderReach + upTo(2 * kBorderReach);
        }
        PlantRecord(data, at, charset, randomFace(kMaxFaceLength));
        break;
      case DenseRun:
        // Each record starts right after the last byte of the one before, as at moves on by the
        // whole record, 6 to 9 bytes here.
        for (int n = std::uniform_int_distribution<int>(2, kMaxRunLength)(random); n > 0; --n) {
          const std::string face = randomFace(3);
          PlantRecord(data, at, charset, face);
          at += RecordBytes(charset, face).size();
        }
        break;
      case Nested:
        PlantRecord(data, at, charset,
                    randomFace(10) +
                        AsText(RecordBytes(static_cast<std::uint8_t>(anyByte(random)), randomFace(20))) +
                        randomFace(10));
        break;
      default:
        PlantRecord(data, at, charset, randomFace(kMaxFaceLength));
        break;
    }
  }
  // Planting may run past the end: cut back, so that names end at the end of the file.
  if (cutAtEnd(random) && data.size() > size) data.resize(size);
  return data;
}

TEST(ScanTest, MatchesNaiveReferenceOnRandomFiles) {
  constexpr int kMemoryFiles = 80;
  constexpr int kDiskFiles = 12;
  // Reads of these sizes move the block borders to odd places; 0 gives whole blocks.
  constexpr std::size_t kReadChunks[] = {0, 1, 3, 5, 4093, kScanBlockSize - 1, kScanBlockSize + 7};
  std::mt19937 random(20240601);
  for (int i = 0; i < kMemoryFiles; ++i) {
    const Bytes data = RandomFileWithRecords(random);
    const std::size_t chunk = kReadChunks[static_cast<std::size_t>(i) % std::size(kReadChunks)];
    SCOPED_TRACE(::testing::Message()
                 << "memory file " << i << ", " << data.size() << " bytes, reads of " << chunk);
    MemoryFile file(data, chunk);
    MemoryRows rows;
    const ScanResult result = ScanByteFile(file, rows);
    const std::vector<RowText> expected = ReferenceRows(data);
    ASSERT_EQ(rows.Texts(), expected);
    EXPECT_EQ(result.Status, EngineStatus::Ok);
    EXPECT_EQ(result.RowsFound, expected.size());
  }
  TempDir dir;
  const std::filesystem::path path = dir.Path / "random.bin";
  for (int i = 0; i < kDiskFiles; ++i) {
    const Bytes data = RandomFileWithRecords(random);
    SCOPED_TRACE(::testing::Message() << "disk file " << i << ", " << data.size() << " bytes");
    WriteFileBytes(path, data);
    ScanResult result;
    ASSERT_EQ(ScanPath(path, result), ReferenceRows(data));
    EXPECT_EQ(result.Status, EngineStatus::Ok);
  }
}

TEST(ScanTest, ReadFailingAtABlockKeepsTheRowsBefore) {
  constexpr std::size_t kBlocks = 4;
  // Each record takes 12 bytes from here, so it ends inside its own block as long as a block has
  // at least 1012 bytes.
  constexpr std::size_t kRecordInBlock = 1000;
  Bytes data(kBlocks * kScanBlockSize, kFillerByte);
  std::vector<RowText> all;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    const std::size_t at = block * kScanBlockSize + kRecordInBlock;
    PlantRecord(data, at, 0xDE, "Block" + std::to_string(block));
    all.push_back({std::to_string(at), "Block" + std::to_string(block), "THAI_CHARSET"});
  }
  // The first, second and last block. The braces give all three the type std::size_t, as the list
  // needs a single type.
  for (std::size_t failingBlock : {std::size_t{0}, std::size_t{1}, kBlocks - 1}) {
    SCOPED_TRACE(::testing::Message() << "read of block " << failingBlock << " fails");
    MemoryFile memory(data);
    FaultyFile file(memory);
    // Fires only when a read starts exactly at the block's first byte. If the scan's reads began
    // elsewhere, nothing would fail for the later blocks and the status check would show it.
    file.FailRead = [&](std::uint64_t position, std::size_t) {
      return position == failingBlock * kScanBlockSize;
    };
    MemoryRows rows;
    const ScanResult result = ScanByteFile(file, rows);
    EXPECT_EQ(result.Status, EngineStatus::ReadFailed);
    EXPECT_EQ(result.Error, kInjectedError);
    // Each block before the failing one holds one record, so its index is also the row count: 3
    // when block 3 fails, 0 when the first read does.
    EXPECT_EQ(result.RowsFound, failingBlock);
    EXPECT_EQ(rows.Texts(),
              std::vector<RowText>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(failingBlock)));
  }
}

// The record whose name runs into the next block waits for that block: when
// its read fails, the record is not listed with half a name.
TEST(ScanTest, ReadFailingWhileANameRunsIntoTheNextBlock) {
  Bytes data(2 * kScanBlockSize, kFillerByte);
  PlantRecord(data, 100, 0x81, "Before");
  // The name starts at kScanBlockSize - 14, so 14 of its 100 bytes come before the failing read
  // and 86 after.
  PlantRecord(data, kScanBlockSize - 20, 0x81, std::string(100, 'N'));  // the name runs into block 1
  // Lies wholly in the block that fails to read, so it must not be listed either.
  PlantRecord(data, kScanBlockSize + 500, 0x81, "After");
  MemoryFile memory(data);
  FaultyFile file(memory);
  file.FailRead = [](std::uint64_t position, std::size_t) { return position == kScanBlockSize; };
  MemoryRows rows;
  const ScanResult result = ScanByteFile(file, rows);
  EXPECT_EQ(result.Status, EngineStatus::ReadFailed);
  EXPECT_EQ(result.Error, kInjectedError);
  EXPECT_EQ(result.RowsFound, 1u);
  EXPECT_EQ(rows.Texts(), (std::vector<RowText>{{"100", "Before", "HANGEUL_CHARSET"}}));
}

}  // namespace
}  // namespace glyphwright::test
