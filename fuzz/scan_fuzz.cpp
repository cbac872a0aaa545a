// Any bytes: the scan must list exactly the records a plain search finds, also
// when the bytes straddle the border between two blocks, and when the bytes
// are split into two slices scanned apart, as the companion's threads do.
#include <cstdlib>

#include "charset_table.h"
#include "engine_doubles.h"
#include "font_record.h"
#include "scan.h"

using namespace glyphwright;
using test::RowText;

namespace {

// How far before the first block's end the shifted copy of the input starts.
constexpr std::size_t kBorderShifts = 8;

// The rows of a plain search, written out from the record layout.
std::vector<RowText> ReferenceRows(const std::vector<std::uint8_t>& bytes) {
  std::vector<RowText> rows;
  const std::size_t size = bytes.size();
  // memchr keeps the plain search out of the fuzzer's instrumented code.
  for (std::size_t s = 1; s + kSignatureSize <= size; ++s) {
    const void* hit = std::memchr(bytes.data() + s, FontRecordSignature[0], size - kSignatureSize + 1 - s);
    if (hit == nullptr) break;
    s = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
    if (std::memcmp(bytes.data() + s, FontRecordSignature.data(), kSignatureSize) != 0) continue;
    const std::size_t charset = s - 1;
    const std::size_t lengthAt = charset + kLengthFromCharset;
    const std::size_t stated = lengthAt < size ? bytes[lengthAt] : 0;
    const std::size_t faceAt = std::min(charset + kFaceFromCharset, size);
    const std::size_t faceLength = std::min(stated, size - faceAt);
    rows.push_back({std::to_string(charset),
                    std::string(reinterpret_cast<const char*>(bytes.data() + faceAt), faceLength),
                    std::string(CharsetName(bytes[charset]))});
  }
  return rows;
}

void CheckScan(const std::vector<std::uint8_t>& bytes, std::size_t split) {
  const std::vector<RowText> expected = ReferenceRows(bytes);
  test::MemoryFile file(bytes);
  test::MemoryRows rows;
  const ScanResult result = ScanByteFile(file, rows);
  if (result.Status != EngineStatus::Ok || result.RowsFound != rows.Texts().size()) std::abort();
  if (file.Data != bytes) std::abort();
  if (rows.Texts() != expected) std::abort();

  // Two slices, [0, split) and [split, end), each seen with kRecordSpan more.
  split = std::min(split, bytes.size());
  test::MemoryRows sliced;
  const std::span<const std::uint8_t> all(bytes);
  ScanBuffer(all.first(std::min(bytes.size(), split + kRecordSpan)), 0, 0, split, sliced);
  ScanBuffer(all.subspan(split), split, 0, bytes.size() - split, sliced);
  if (sliced.Texts() != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  CheckScan(bytes, split);
  if (size == 0) return 0;
  const std::size_t shift = kScanBlockSize - 1 - data[0] % kBorderShifts;
  bytes.insert(bytes.begin(), shift, 0);
  CheckScan(bytes, split + shift);
  return 0;
}
