// The slice reader against a plain search of the same bytes: every record
// once, whatever the slices, threads and windows; a file cut short while it
// is scanned never kills the process and gives only records it held. The
// cases that raise SIGBUS have "BusError" in their names, so that a
// ThreadSanitizer run can leave them out.
#include "slice_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli_units_support.h"
#include "font_record.h"
#include "font_records.h"
#include "mapping_choice.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "bus_guard.h"
#endif

namespace glyphwright::cli {
namespace {

using testing::NativeFromUtf8;

struct Row {
  std::uint64_t Offset = 0;
  int Charset = 0;
  std::string Face;
  auto operator<=>(const Row&) const = default;
};

#ifdef _WIN32
constexpr bool kMapsHere = false;  // Windows reads
#else
constexpr bool kMapsHere = true;
#endif

// The records of the reference scan, as rows.
std::vector<Row> PlainSearch(const std::string& bytes) {
  std::vector<Row> rows;
  for (const test::ReferenceRecord& record : test::ReferenceScan(bytes))
    rows.push_back({record.Offset, record.Charset, record.Face});
  return rows;
}

// Over the bytes there, cut where the file ends.
void Plant(std::string& bytes, std::size_t at, char charset, const std::string& face) {
  test::PlantRecord(bytes, at, static_cast<std::uint8_t>(charset), face, test::PastTheEnd::Cut);
}

// 3 MiB and a bit of noise with records on and across the borders a reader
// may draw (pages, slices, 1 and 2 MiB windows), runs longer than any batch,
// runs of the longest faces, signatures inside faces and a face cut by the end.
constexpr std::size_t kSize = (std::size_t{3} << 20) + 4321;
constexpr std::size_t kLastPage = kSize - kSize % 4096;

std::string MakeFixture() {
  std::mt19937 random(16);
  std::string bytes(kSize, '\0');
  for (char& c : bytes) c = static_cast<char>(random() % 251);  // 0x03 0x02 0x01 0x22 by chance: rare
  const std::size_t mib = std::size_t{1} << 20;
  Plant(bytes, 0, '\x00', "First");
  for (std::size_t i = 0; i < 1500; ++i) Plant(bytes, 100000 + i * 16, static_cast<char>(i), "Tahoma");
  for (std::size_t i = 0; i < 300; ++i)
    Plant(bytes, 2 * mib - 150 * 262 + i * 262, '\x01', std::string(255, static_cast<char>('a' + i % 26)));
  const std::size_t borders[] = {mib, 2 * mib, 3 * mib, 4096 * 7, 65536 * 5};
  const std::size_t backs[] = {1, 2, 5, 6, 40, 300};
  for (std::size_t border : borders) {
    for (std::size_t back : backs) Plant(bytes, border - back, '\xcc', "Arial Bold");
  }
  std::string withSignature = "A\x05";
  withSignature.append(test::kRecordSignature).append("\x03in");
  Plant(bytes, 1500000, '\x02', withSignature);
  Plant(bytes, kLastPage + 5, '\x03', "Arial Bold");
  Plant(bytes, kSize - 4, '\x07', "cut at the end");
  return bytes;
}

class SliceReaderTest : public testing::ScratchFolder {
 protected:
  // Mappings wherever they may be used, whatever this machine prefers.
  SliceReaderTest() { ChooseMappings(MappingChoice::Always); }
  ~SliceReaderTest() override { ChooseMappings(MappingChoice::Probe); }

  void Open(const std::string& path) {
    ASSERT_EQ(File.Open(NativeFromUtf8(path).c_str(), FileAccess::Read), 0u);
  }

  // Every slice once, taken in order by threads workers; the rows in slice order.
  std::vector<Row> ScanAll(std::uint64_t size, std::size_t sliceSize, std::size_t threads,
                           std::size_t scratchSize = 0) {
    if (scratchSize == 0) scratchSize = sliceSize + kRecordSpan;
    const std::size_t slices = static_cast<std::size_t>((size - 1) / sliceSize + 1);
    std::vector<std::vector<Row>> found(slices);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      std::vector<std::uint8_t> scratch(scratchSize);
      for (std::size_t slice = next++; slice < slices; slice = next++) {
        const std::uint64_t start = std::uint64_t{slice} * sliceSize;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize, size - start));
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize + kRecordSpan, size - start));
        Collector sink(found[slice]);
        const SliceScan scan = Reader.Scan(start, wanted, length, scratch, sink);
        EXPECT_EQ(scan.Error, 0u);
        EXPECT_GE(scan.Count, length) << "slice " << slice;
      }
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    std::vector<Row> rows;
    for (const std::vector<Row>& part : found) rows.insert(rows.end(), part.begin(), part.end());
    return rows;
  }

  class Collector final : public RecordSink {
   public:
    explicit Collector(std::vector<Row>& rows) : Rows(rows) {}
    bool OnRecord(const FontRecord& record) override {
      Rows.push_back({record.Offset, record.CharsetByte, std::string(record.Face)});
      return true;
    }

   private:
    std::vector<Row>& Rows;
  };

  PlatformFile File;
  SliceReader Reader;
};

TEST_F(SliceReaderTest, EveryRecordOnceWhateverTheSlicesAndThreads) {
  const std::string bytes = MakeFixture();
  WriteBytes("f", bytes);
  const std::vector<Row> expected = PlainSearch(bytes);
  ASSERT_GT(expected.size(), 1800u);
  Open("f");
  // Told of one thread, so that it maps, and then scanned by several at once.
  const std::tuple<std::size_t, std::size_t> cases[] = {
      {1, 1},      {7, 15},     {261, 1},    {262, 7},     {263, 15},     {4093, 4},   {65536, 1},
      {65536, 15}, {100000, 7}, {262144, 4}, {1 << 20, 1}, {1 << 20, 15}, {3 << 20, 2}};
  for (const auto& [sliceSize, threads] : cases) {
    // Where files are read, a call for each few bytes of 3 MiB takes minutes
    // under an emulator; small slices of reads are the pipeline tests' own.
    if (!kMapsHere && sliceSize < 4093) continue;
    EXPECT_EQ(Reader.Begin(File, bytes.size(), sliceSize, 1, 0), sliceSize);
    EXPECT_EQ(Reader.Maps(), kMapsHere);
    EXPECT_EQ(ScanAll(bytes.size(), sliceSize, threads), expected)
        << sliceSize << " bytes, " << threads << " threads";
    Reader.End();
  }
  // Told of several, it reads.
  EXPECT_EQ(Reader.Begin(File, bytes.size(), 65536, 2, 1u << 20), 65536u);
  EXPECT_FALSE(Reader.Maps());
  EXPECT_EQ(ScanAll(bytes.size(), 65536, 2), expected);
  // Where mappings cost more, one thread reads too, in the slices asked for;
  // left to find out, it takes either way.
  for (const MappingChoice choice : {MappingChoice::Never, MappingChoice::Probe}) {
    ChooseMappings(choice);
    const std::size_t slice = Reader.Begin(File, bytes.size(), 65536, 1, 1u << 20);
    EXPECT_EQ(slice, Reader.Maps() ? 1u << 20 : 65536u);
    if (choice == MappingChoice::Never) {
      EXPECT_FALSE(Reader.Maps());
    }
    EXPECT_EQ(ScanAll(bytes.size(), Reader.Maps() ? 1u << 20 : 65536u, 1), expected);
    Reader.End();
  }
}

// Left to find out, one thread's first whole windows are scanned one way or
// the other in turn: every record once, across every border between the
// ways, and again once the run has chosen.
TEST_F(SliceReaderTest, TrialWindowsEitherWayGiveEveryRecordOnce) {
  if (!kMapsHere) GTEST_SKIP() << "files are read here";
  constexpr std::size_t kWindow = std::size_t{4} << 20;
  constexpr std::size_t kWindows = 2 * MappingTrials::kTrialsEach + 2;
  const std::size_t size = kWindows * kWindow + 1234;
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() % 251);
  for (std::size_t border = kWindow; border < size; border += kWindow) {
    for (const std::size_t back : {1, 2, 5, 6, 40, 300}) Plant(bytes, border - back, '\xcc', "Arial Bold");
  }
  Plant(bytes, size - 4, '\x07', "cut at the end");
  WriteBytes("f", bytes);
  const std::vector<Row> expected = PlainSearch(bytes);
  ASSERT_GE(expected.size(), 3 * (kWindows - 1));  // each border keeps three: the others overlap
  Open("f");
  ChooseMappings(MappingChoice::Probe);
  ASSERT_EQ(Reader.Begin(File, size, 65536, 1, kWindow), kWindow);
  EXPECT_EQ(ScanAll(size, kWindow, 1), expected);
  Reader.End();
  // Chosen by then (unless windows waited for storage), either way.
  const std::size_t slice = Reader.Begin(File, size, 65536, 1, kWindow);
  EXPECT_EQ(slice, MappingsAllowed() ? kWindow : 65536u);
  EXPECT_EQ(ScanAll(size, slice, 1), expected);
}

TEST_F(SliceReaderTest, WiderSlicesWhereTheFileMaps) {
  if (!kMapsHere) GTEST_SKIP() << "files are read here, in the slices asked for";
  const std::string bytes = MakeFixture();
  WriteBytes("f", bytes);
  Open("f");
  const std::size_t wide = Reader.Begin(File, bytes.size(), 65536, 1, 64u << 20);
  EXPECT_GT(wide, 65536u);
  EXPECT_EQ(ScanAll(bytes.size(), wide, 1), PlainSearch(bytes));
  // Never wider than asked.
  const std::size_t capped = Reader.Begin(File, bytes.size(), 65536, 1, 200000);
  EXPECT_GT(capped, 65536u);
  EXPECT_LE(capped, 200000u);
  EXPECT_EQ(ScanAll(bytes.size(), capped, 2), PlainSearch(bytes));
}

TEST_F(SliceReaderTest, SmallFilesAreRead) {
  std::string bytes = MakeFixture();
  bytes.resize(500000);
  WriteBytes("f", bytes);
  Open("f");
  EXPECT_EQ(Reader.Begin(File, bytes.size(), 4093, 3, 1u << 20), 4093u);
  EXPECT_FALSE(Reader.Maps());
  EXPECT_EQ(ScanAll(bytes.size(), 4093, 3), PlainSearch(bytes));
  // A buffer smaller than a slice is read into piece by piece.
  EXPECT_EQ(ScanAll(bytes.size(), 4093, 3, 1000 + kRecordSpan), PlainSearch(bytes));
}

#ifndef _WIN32

// The kernel's own files are never mapped: their sizes may be made up, and
// some map device memory. This one is data, so the rows can be checked too.
TEST_F(SliceReaderTest, KernelFilesAreRead) {
  const char* path = "/sys/kernel/btf/vmlinux";
  std::string bytes;
  if (const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC); descriptor >= 0) {
    char block[65536];
    for (ssize_t n; (n = ::read(descriptor, block, sizeof block)) > 0;)
      bytes.append(block, static_cast<std::size_t>(n));
    ::close(descriptor);
  }
  if (bytes.size() < (std::size_t{2} << 20) || File.Open(path, FileAccess::Read) != 0)
    GTEST_SKIP() << "no " << path << " of a few MiB here";
  EXPECT_EQ(Reader.Begin(File, bytes.size(), 65536, 1, 1u << 20), 65536u);
  EXPECT_FALSE(Reader.Maps());
  EXPECT_EQ(ScanAll(bytes.size(), 65536, 2), PlainSearch(bytes));
}

// Another process cuts the file short while the first slice hands on its
// first record: the rest comes from the bytes still there (a face cut at the
// new end), as a read would give them, and nothing past it.
TEST_F(SliceReaderTest, FileCutShortWhileScannedBusError) {
  const std::string bytes = MakeFixture();
  // Each through a face: in the middle (pages past the cut fault), inside the
  // file's last page (the bytes past the cut read as zeros), at a window's
  // border; and through a signature.
  const std::uint64_t cuts[] = {1500000 + 8, kLastPage + 14, (2u << 20) - 300 + 9, (1u << 20) - 2};
  for (const std::uint64_t cut : cuts) {
    for (const std::size_t sliceSize : {std::size_t{65536}, std::size_t{1} << 20}) {
      WriteBytes("f", bytes);
      Open("f");
      const int other = ::open("f", O_RDWR | O_CLOEXEC);
      ASSERT_GE(other, 0);
      Reader.Begin(File, bytes.size(), sliceSize, 1, 0);
      ASSERT_TRUE(Reader.Maps());
      std::vector<Row> rows;
      class CuttingSink final : public RecordSink {
       public:
        CuttingSink(std::vector<Row>& rows, int descriptor, std::uint64_t cut)
            : Rows(rows), Descriptor(descriptor), Cut(cut) {}
        bool OnRecord(const FontRecord& record) override {
          if (Rows.empty()) {
            EXPECT_EQ(::ftruncate(Descriptor, static_cast<off_t>(Cut)), 0);
          }
          Rows.push_back({record.Offset, record.CharsetByte, std::string(record.Face)});
          return true;
        }

       private:
        std::vector<Row>& Rows;
        int Descriptor;
        std::uint64_t Cut;
      } sink(rows, other, cut);
      // Smaller than a slice of 1 MiB: what the mapping leaves is read piece by piece.
      std::vector<std::uint8_t> scratch(65536 + kRecordSpan);
      // As the pipeline goes: slice after slice until one ends short.
      for (std::uint64_t start = 0; start < bytes.size(); start += sliceSize) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize, bytes.size() - start));
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(sliceSize + kRecordSpan, bytes.size() - start));
        const SliceScan scan = Reader.Scan(start, wanted, length, scratch, sink);
        ASSERT_EQ(scan.Error, 0u);
        if (scan.Count < length) {
          EXPECT_EQ(start + scan.Count, cut);
          break;
        }
      }
      Reader.End();
      ::close(other);
      File.Close();
      EXPECT_EQ(rows, PlainSearch(bytes.substr(0, cut))) << "cut at " << cut << ", slices of " << sliceSize;
    }
  }
}

// The same from another thread at any moment, four threads scanning: each
// row one the file had, whole or cut at the new end.
TEST_F(SliceReaderTest, FileCutShortFromAnotherThreadBusError) {
  const std::string bytes = MakeFixture();
  constexpr std::uint64_t kCut = 1234567;
  std::set<Row> real;
  for (const std::string& file : {bytes, bytes.substr(0, kCut)}) {
    for (const Row& row : PlainSearch(file)) real.insert(row);
  }
  for (int trial = 0; trial < 12; ++trial) {
    WriteBytes("f", bytes);
    Open("f");
    Reader.Begin(File, bytes.size(), 65536, 1, 0);
    std::thread cutter([trial] {
      std::this_thread::sleep_for(std::chrono::microseconds(200 * trial));
      const int other = ::open("f", O_RDWR | O_CLOEXEC);
      if (other < 0) return;
      (void)::ftruncate(other, static_cast<off_t>(kCut));
      ::close(other);
    });
    std::vector<std::vector<Row>> found(4);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < 4; ++worker) {
      workers.emplace_back([&, worker] {
        std::vector<std::uint8_t> scratch(65536 + kRecordSpan);
        Collector sink(found[worker]);
        for (std::uint64_t start = 65536 * next++; start < bytes.size(); start = 65536 * next++) {
          const auto wanted =
              static_cast<std::size_t>(std::min<std::uint64_t>(65536 + kRecordSpan, bytes.size() - start));
          EXPECT_EQ(Reader.Scan(start, wanted, std::min<std::size_t>(65536, wanted), scratch, sink).Error,
                    0u);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    cutter.join();
    Reader.End();
    File.Close();
    for (const std::vector<Row>& rows : found) {
      for (const Row& row : rows)
        ASSERT_TRUE(real.count(row)) << "trial " << trial << ": a row the file never had at " << row.Offset;
    }
  }
}

// A guarded load from a page past the end comes back as false, as often as
// it happens, also after the guard was moved to another mapping.
TEST_F(SliceReaderTest, BusGuardCatchesACutShortMappingBusError) {
  const long page = ::sysconf(_SC_PAGESIZE);
  WriteBytes("f", std::string(static_cast<std::size_t>(2 * page), 'x'));
  const int descriptor = ::open("f", O_RDWR | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ, MAP_SHARED, descriptor, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto* bytes = static_cast<const volatile char*>(mapped);
  ASSERT_EQ(::ftruncate(descriptor, 1), 0);
  char seen = 0;
  auto inside = [&] { seen = bytes[0]; };
  auto pastTheEnd = [&] { seen = bytes[page]; };
  auto movedThenPastTheEnd = [&] {
    MoveBusGuard(static_cast<const char*>(mapped) + page, static_cast<std::size_t>(page));
    seen = bytes[page];
  };
  EXPECT_TRUE(RunWithBusGuard(mapped, static_cast<std::size_t>(2 * page), inside));
  EXPECT_EQ(seen, 'x');
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(RunWithBusGuard(mapped, static_cast<std::size_t>(2 * page), pastTheEnd));
  EXPECT_FALSE(RunWithBusGuard(mapped, 1, movedThenPastTheEnd));
  ::munmap(mapped, static_cast<std::size_t>(2 * page));
  ::close(descriptor);
}

// Only faults in the guarded region are caught: any other SIGBUS still ends
// the process as it would have.
TEST_F(SliceReaderTest, BusErrorOutsideTheGuardStillKills) {
  WriteBytes("f", "abcd");
  const int descriptor = ::open("f", O_RDWR | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  char byte = 0;
  auto call = [&] { byte = 'a'; };
  ASSERT_TRUE(RunWithBusGuard(&byte, 1, call));  // the handler is in place now
  EXPECT_EXIT(
      {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* mapping =
            ::mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ, MAP_SHARED, descriptor, 0);
        if (mapping == MAP_FAILED) std::_Exit(3);
        ::ftruncate(descriptor, 0);
        std::_Exit(static_cast<volatile const char*>(mapping)[page]);
      },
      testing::BusErrorKills, "");
  ::close(descriptor);
}

#endif

}  // namespace
}  // namespace glyphwright::cli
