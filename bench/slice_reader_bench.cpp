// The slice reader alone on one thread, against positioned reads of the
// pipeline's old 256 KiB slices into one buffer, alternated in one run over a
// file in the page cache; prints each one's median and the ratio.
//   slice_reader_bench FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "scan.h"
#include "slice_reader.h"

namespace {

using namespace glyphwright;

constexpr std::size_t kReadSlice = std::size_t{256} << 10;
constexpr std::size_t kAlignment = 64;  // the system copies faster to a cache line
constexpr std::size_t kWidest = std::size_t{4} << 20;

// Keeps nothing but a tally, so both ways of reading pay the same small cost per record.
class CountingSink final : public RecordSink {
 public:
  bool OnRecord(const FontRecord&) override {
    ++Records;
    return true;
  }
  std::uint64_t Records = 0;
};

std::uint64_t ScanByReads(PlatformFile& file, std::uint64_t size, std::vector<std::uint8_t>& storage) {
  // Moves forward 1 to 64 bytes to reach a multiple of 64: an address 16 past one moves 48, and
  // one already aligned moves a full 64. The storage therefore needs kAlignment spare bytes.
  std::uint8_t* buffer =
      storage.data() + (kAlignment - reinterpret_cast<std::uintptr_t>(storage.data()) % kAlignment);
  CountingSink sink;
  for (std::uint64_t start = 0; start < size; start += kReadSlice) {
    // Reads kRecordSpan bytes beyond the slice so that a record begun near its end is held whole;
    // the last read is clipped to the file's size.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadSlice + kRecordSpan, size - start));
    const IoResult read = file.ReadAt(start, {buffer, wanted});
    // The range stops at the slice, not at the bytes held: the overlap is searched again as the
    // start of the next slice, and its records must count once.
    ScanBuffer({buffer, read.Count}, start, 0, std::min<std::size_t>(kReadSlice, read.Count), sink);
  }
  return sink.Records;
}

std::uint64_t ScanBySliceReader(PlatformFile& file, std::uint64_t size, std::vector<std::uint8_t>& storage) {
  cli::SliceReader reader;
  // The loop must step by the slice Begin returns, which need not be kReadSlice.
  const std::size_t slice = reader.Begin(file, size, kReadSlice, 1, kWidest);
  CountingSink sink;
  for (std::uint64_t start = 0; start < size; start += slice) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(slice + kRecordSpan, size - start));
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(slice, size - start));
    reader.Scan(start, wanted, length, {storage.data(), kReadSlice + kRecordSpan}, sink);
  }
  // Ends inside the timed call, so the reader's setup and teardown count towards its time.
  reader.End();
  return sink.Records;
}

// Sorts its own copy. Nine values give index 4, the middle; an even count gives the upper of the
// middle two. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: slice_reader_bench FILE [RUNS]\n");
    return 2;
  }
  // Text that is no number becomes 0 and is raised to 1, so Median has at least one value.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  PlatformFile file;
  std::uint64_t size = 0;
  if (file.Open(argv[1], FileAccess::Read) != 0 || file.GetSize(size) != 0 || size == 0) {
    std::fprintf(stderr, "slice_reader_bench: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> storage(kReadSlice + kRecordSpan + kAlignment);
  std::vector<double> reads;
  std::vector<double> mapped;
  std::uint64_t readRecords = 0;
  std::uint64_t mappedRecords = 0;
  for (int run = 0; run <= runs; ++run) {  // the first of each only warms up
    auto begin = std::chrono::steady_clock::now();
    readRecords = ScanByReads(file, size, storage);
    auto middle = std::chrono::steady_clock::now();
    mappedRecords = ScanBySliceReader(file, size, storage);
    auto end = std::chrono::steady_clock::now();
    if (run == 0) continue;
    reads.push_back(std::chrono::duration<double>(middle - begin).count());
    mapped.push_back(std::chrono::duration<double>(end - middle).count());
  }
  // Differing counts mean the two did different work, so no times are printed.
  if (readRecords != mappedRecords) {
    std::fprintf(stderr, "slice_reader_bench: %llu records by reads, %llu by the slice reader\n",
                 static_cast<unsigned long long>(readRecords),
                 static_cast<unsigned long long>(mappedRecords));
    return 1;
  }
  std::printf("%llu records in %llu bytes, median of %d runs each, alternated\n",
              static_cast<unsigned long long>(readRecords), static_cast<unsigned long long>(size), runs);
  // The ratio is the slice reader's time over the reads': 0.050 s against 0.100 s prints 0.50x,
  // and below 1 the reader is faster.
  std::printf("  256 KiB positioned reads  %.3f s\n  slice reader              %.3f s  (%.2fx)\n",
              Median(reads), Median(mapped), Median(mapped) / Median(reads));
  return 0;
}
