// The engine's search alone, against the floors' memchr-then-compare, over
// random bytes (as the benchmark's big file holds): in a buffer that stays
// in the processor's cache, as the reads of a scan give it, and over a buffer
// larger than any cache, as a mapping gives it. Prints each one's speed, the
// best of the runs; what a scan of 1 GiB cannot go below is the second.
//   search_bench [MIB [RUNS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "font_record.h"
#include "signature_search.h"

namespace {

using namespace glyphwright;

constexpr std::size_t kCachedBytes = std::size_t{256} << 10;  // the slices read by default
constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t EngineCount(const std::uint8_t* data, std::size_t size) {
  std::size_t found = 0;
  for (std::size_t p = FindSignature(data, 0, size); p < size; p = FindSignature(data, p + 1, size)) ++found;
  return found;
}

// As bench/floor_search.h does it.
std::size_t MemchrCount(const std::uint8_t* data, std::size_t size) {
  std::size_t found = 0;
  const std::size_t last = size - kSignatureSize;
  for (std::size_t at = 0; at <= last;) {
    const void* hit = std::memchr(data + at, FontRecordSignature[0], last + 1 - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (std::memcmp(data + at, FontRecordSignature.data(), kSignatureSize) == 0) ++found;
    ++at;
  }
  return found;
}

// The best GB/s of the runs, each searching total bytes in buffers of size.
template <class Count>
double BestSpeed(const std::vector<std::uint8_t>& bytes, std::size_t size, std::size_t total, int runs,
                 Count count, std::size_t& found) {
  double best = 0;
  for (int run = 0; run <= runs; ++run) {  // the first only warms up
    const auto begin = std::chrono::steady_clock::now();
    found = 0;
    for (std::size_t done = 0; done < total; done += size) found += count(bytes.data(), size);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (run != 0) best = std::max(best, static_cast<double>(total) / seconds / 1e9);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1024;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::size_t large = mib * kMiB;
  std::vector<std::uint8_t> bytes(large);
  std::mt19937_64 random(1);
  for (std::size_t at = 0; at + sizeof(std::uint64_t) <= large; at += sizeof(std::uint64_t)) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + at, &word, sizeof word);
  }
  std::printf("search over random bytes, best of %d runs, %zu MiB each:\n", runs, mib);
  for (const std::size_t size : {kCachedBytes, large}) {
    std::size_t engineFound = 0;
    std::size_t memchrFound = 0;
    const double engine = BestSpeed(bytes, size, large, runs, EngineCount, engineFound);
    const double floor = BestSpeed(bytes, size, large, runs, MemchrCount, memchrFound);
    if (engineFound != memchrFound) {
      std::fprintf(stderr, "search_bench: %zu signatures by the engine, %zu by memchr\n", engineFound,
                   memchrFound);
      return 1;
    }
    std::printf(
        "  %s  engine %5.1f GB/s, memchr then compare %5.1f GB/s\n",
        size == kCachedBytes ? "256 KiB again and again (in the cache)" : "the whole buffer (from memory)   ",
        engine, floor);
  }
  return 0;
}
