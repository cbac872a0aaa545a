// Any bytes: the scan must list exactly the records a plain search finds, also
// when the bytes straddle the border between two blocks.
#include <cstdlib>

#include "charset_table.h"
#include "font_record.h"
#include "memory_file.h"
#include "scan.h"

using namespace glyphwright;

namespace {

// How far before the first block's end the shifted copy of the input starts.
constexpr std::size_t kBorderShifts = 8;

void CheckScan(const std::vector<std::uint8_t>& bytes) {
  fuzz::MemoryFile file(bytes);
  fuzz::MemoryRows rows;
  const ScanResult result = ScanByteFile(file, rows);
  if (result.Status != EngineStatus::Ok || result.RowsFound != rows.Items.size()) std::abort();
  if (file.Bytes != bytes) std::abort();

  const std::size_t size = bytes.size();
  std::size_t row = 0;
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
    if (row >= rows.Items.size()) std::abort();
    const auto& cells = rows.Items[row++].Cells;
    if (cells[kOffsetColumn] != std::to_string(charset)) std::abort();
    if (cells[kFaceColumn] != std::string(reinterpret_cast<const char*>(bytes.data() + faceAt), faceLength))
      std::abort();
    if (cells[kCharsetColumn] != CharsetName(bytes[charset])) std::abort();
  }
  if (row != rows.Items.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  CheckScan(bytes);
  if (size == 0) return 0;
  const std::size_t shift = kScanBlockSize - 1 - data[0] % kBorderShifts;
  bytes.insert(bytes.begin(), shift, 0);
  CheckScan(bytes);
  return 0;
}
